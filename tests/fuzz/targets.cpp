/*
 * Feeds raw bytes to one reader per wrapper and lets a kovra::Error end the call quietly, while
 * any other exception passes through and a broken check aborts. The file readers go through
 * read_as_file, which stores the bytes with scratch_file and calls the reader under guarded; the
 * option wrapper builds an argv and uses guarded directly. All file wrappers in a process share
 * one scratch path and overwrite it, so they must not run concurrently.
 */
#include "targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "input/input_files.h"
#include "numeric/error.h"
#include "cli/config.h"

// The readers take a path: the input goes to a scratch file of this process.
static std::string scratch_file(const uint8_t *data, size_t size)
{
    // Never destroyed, so that the exit handler can still remove the file.
    static const std::string &path = *[] {
        // Runs on the first call only. The process id keeps parallel processes apart: with TMPDIR
        // unset or empty, process 812 gets /tmp/kovra-fuzz-812.txt.
        const char *dir = std::getenv("TMPDIR");
        auto *p = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/kovra-fuzz-" +
                                  std::to_string(getpid()) + ".txt");
        return p;
    }();
    // A static initializer registers the handler once, not once per input.
    static const bool cleanup = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)cleanup;
    // Mode "wb" truncates, so a shorter input keeps no tail of the one before; an empty input
    // still leaves an empty file.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// Runs a reader; a stop of the run with its message is an answer like any other.
template <class F> static void guarded(F &&f)
{
    try {
        f();
    } catch (const kovra::Error &) {
    }
}

// Hands the input to `read` as a file.
template <class F> static void read_as_file(const uint8_t *data, size_t size, F &&read)
{
    const std::string path = scratch_file(data, size);
    guarded([&] { read(path); });
}

void fuzz_phenotype(const uint8_t *data, size_t size)
{
    read_as_file(data, size, [](const std::string &path) {
        PhenoData p;
        load_phenotype(path, p);
    });
}

// The loading pass on three threads gives one thread's message or summaries, or the run aborts.
static void same_on_threads(const std::string &path, long N)
{
    GenoData one, many;
    auto error_of = [&](GenoData &g, int threads) -> std::string {
        try {
            text_genotypes(path, N, threads)->summarize(g);
        } catch (const kovra::Error &e) {
            return e.text;
        }
        return "";
    };
    const std::string a = error_of(one, 1), b = error_of(many, 3);
    // Names and row count must agree even after an error. Rows are compared only when neither run
    // gave a message, and equal NROW keeps r in range for both.
    bool same = a == b && one.snpID == many.snpID && one.NROW == many.NROW;
    // memcmp compares the bits of maf, so a NaN matches an identical NaN, which == would reject.
    for (long r = 0; same && a.empty() && r < one.NROW; r++)
        same = std::memcmp(&one.maf[r], &many.maf[r], sizeof(double)) == 0 && one.naRate[r] == many.naRate[r] &&
               one.singular[r] == many.singular[r];
    if (!same) std::abort();
}

void fuzz_genotype(const uint8_t *data, size_t size)
{
    long N = 0;
    // Counts the tabs of the first line: "rs1\t0\t1\t2" gives N = 3.
    for (size_t i = 0; i < size && data[i] != '\n'; i++) N += data[i] == '\t';
    if (N == 0) N = 1;
    read_as_file(data, size, [N](const std::string &path) {
        same_on_threads(path, N);
        GenoData g;
        auto source = text_genotypes(path, N);
        load_genotypes(*source, g);
        auto reader = source->open_rows();
        if (!reader) return;
        std::vector<double> row(static_cast<size_t>(N));
        for (long r = 0; r < g.NROW; r++) reader->read(r, row.data());
    });
}

void fuzz_mapping(const uint8_t *data, size_t size)
{
    read_as_file(data, size, [](const std::string &path) {
        GeneMap m;
        load_mapping(path, m);
    });
}

void fuzz_weights(const uint8_t *data, size_t size)
{
    // Gene and variant names as the lines give them, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> genes;
    std::istringstream lines(std::string(reinterpret_cast<const char *>(data), size));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string gene, variant;
        if (!(words >> gene >> variant)) continue;
        // Only neighbouring lines are grouped: genes A, A, B, A make three entries, and A is read
        // twice.
        if (genes.empty() || genes.back().first != gene) genes.push_back({gene, {}});
        genes.back().second.push_back(variant);
    }
    read_as_file(data, size, [&genes](const std::string &path) {
        WeightIndex index;
        open_weight_file(path, index);
        for (const auto &[gene, variants] : genes) {
            DMat wt;
            long missing = -1;
            read_gene_weights(index, gene, variants, wt, missing);
        }
    });
}

void fuzz_options(const uint8_t *data, size_t size)
{
    std::vector<std::string> words = {"kovra"};
    std::string word;
    for (size_t i = 0; i < size; i++) {
        // An empty line becomes an empty word: "a\n\nb" gives "kovra", "a", "", "b".
        if (data[i] == '\n') words.push_back(word), word.clear();
        else word += static_cast<char>(data[i]);
    }
    if (!word.empty()) words.push_back(word);
    std::vector<const char *> argv;
    // Pointers are taken once words is complete, since a later push_back could move the strings
    // and leave them dangling.
    for (const auto &w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    guarded([&] {
        RunConfig cfg;
        read_options(static_cast<int>(words.size()), argv.data(), cfg);
        settle_trait_defaults(cfg, 0);
    });
}

FuzzTarget fuzz_target(const std::string &name)
{
    if (name == "phenotype") return fuzz_phenotype;
    if (name == "genotype") return fuzz_genotype;
    if (name == "mapping") return fuzz_mapping;
    if (name == "weights") return fuzz_weights;
    if (name == "options") return fuzz_options;
    return nullptr;
}
