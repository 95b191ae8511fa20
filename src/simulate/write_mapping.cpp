/*
 * Formats mapping and weight lines from a list of rows, in the order given. Each line is built in
 * a local buffer through unchecked pointer writes and handed to TextOut in one piece, so the
 * buffer must hold the longest line.
 */
#include "writers.h"

// "GENE<k+1>" at p; returns the end.
static char *put_gene_name(char *p, long k)
{
    for (char ch : {'G', 'E', 'N', 'E'}) *p++ = ch;
    return put_uint(p, static_cast<uint64_t>(k + 1));
}

// "GENE<k>\trs<id>" at p; returns the end.
static char *put_row_names(char *p, const MapRow &row)
{
    p = put_gene_name(p, row.gene);
    *p++ = '\t', *p++ = 'r', *p++ = 's';
    return put_uint(p, row.id);
}

void write_mapping(const SimConfig &cfg, const std::vector<MapRow> &rows, TextOut &out)
{
    char line[128];
    for (const MapRow &row : rows) {
        char *p = put_row_names(line, row);
        if (cfg.map_columns >= 3) {
            *p++ = '\t';
            // ppm counts millionths: 12345 is written as 0.012345.
            p = put_fixed(p, row.ppm, 6);
        }
        if (cfg.map_columns == 4) {
            *p++ = '\t';
            *p++ = static_cast<char>('0' + row.flag);
        }
        *p++ = '\n';
        out.put({line, static_cast<size_t>(p - line)});
    }
}

void write_weights(const SimConfig &cfg, const std::vector<MapRow> &rows, SimRandom &rng,
                   TextOut &out)
{
    // A weight takes 7 characters, a tab and six such as 0.0001; the 64 cover the names, at most
    // 47 characters, and the newline.
    std::vector<char> line(64 + 7 * static_cast<size_t>(cfg.weights));
    for (const MapRow &row : rows) {
        char *p = put_row_names(line.data(), row);
        for (int s = 0; s < cfg.weights; s++) {
            *p++ = '\t';
            p = put_fixed(p, 1 + rng.below(10000), 4); // 0.0001 .. 1.0000
        }
        *p++ = '\n';
        out.put({line.data(), static_cast<size_t>(p - line.data())});
    }
}
