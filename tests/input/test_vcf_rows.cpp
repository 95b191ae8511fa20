// VCF and BCF rows read as carriers: the entries of the dense rows, in every order of access
// (forward over gaps, back, the same row again), for GT calls of every kind and DS values,
// with the phenotype's subjects in the file's order, a subset of them, and another order.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "input/geno_source.h"
#include "input/genotype.h"
#include "support/cli.h"

namespace {

constexpr int samples = 37;  // not a whole number of 4-sample words

std::string make_vcf(long M, unsigned seed)
{
    static const char *calls[] = {"0/0", "0|0", "0/0", "0|0", "0/0", "0/1", "1|0", "1/1", "./.", ".|1", "1/.", "."};
    static const char *doses[] = {"0", "0", "0", "0.5", "1", "2", "1e-3", "."};
    std::mt19937 rng(seed);
    std::string v = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">\n"
                    "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"d\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int c = 0; c < samples; c++) v += "\ts" + std::to_string(c);
    v += "\n";
    for (long r = 0; r < M; r++) {
        // Rows of reference calls alone, and rows of a few carriers, as in a gene.
        const int kind = static_cast<int>(rng() % 3);
        v += "1\t" + std::to_string(100 + r) + "\tv" + std::to_string(r) + "\tA\tG\t.\t.\t.\tGT:DS";
        for (int c = 0; c < samples; c++) {
            const unsigned k = kind == 0 ? 0 : rng() % (kind == 1 ? 12 : 40);
            v += std::string("\t") + (k < 12 ? calls[k] : "0/0") + ":" + doses[k < 12 ? k % 8 : 0];
        }
        v += "\n";
    }
    return v;
}

// The text file again as mode "wz" (bgzipped VCF) or "wb" (BCF).
void convert(const std::string &from, const std::string &to, const char *mode)
{
    htsFile *in = hts_open(from.c_str(), "r"), *out = hts_open(to.c_str(), mode);
    ASSERT_TRUE(in && out);
    bcf_hdr_t *hdr = bcf_hdr_read(in);
    ASSERT_EQ(bcf_hdr_write(out, hdr), 0);
    bcf1_t *rec = bcf_init();
    while (bcf_read(in, hdr, rec) == 0) ASSERT_EQ(bcf_write(out, hdr, rec), 0);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(in);
    hts_close(out);
}

TEST(VcfRows, CarriersAreTheEntriesOfTheDenseRows)
{
    const long M = 300;
    ScratchDir dir("vcf_rows");
    dir.write("g.vcf", make_vcf(M, 11));
    convert(dir.file("g.vcf"), dir.file("g.vcf.gz"), "wz");
    convert(dir.file("g.vcf"), dir.file("g.bcf"), "wb");

    std::vector<std::vector<std::string>> layouts(3);
    for (int c = 0; c < samples; c++) layouts[0].push_back("s" + std::to_string(c));
    for (int c = 1; c < samples; c += 3) layouts[1].push_back("s" + std::to_string(c));
    layouts[2] = layouts[0];
    std::shuffle(layouts[2].begin(), layouts[2].end(), std::mt19937(5));

    // Forward over gaps, back to the start, rows asked for again, a long jump ahead.
    std::vector<long> order;
    for (long r = 0; r < M; r += 1 + r % 4) order.push_back(r);
    for (long r = 40; r < 90; r++) order.push_back(r);
    for (long r = 85; r < 95; r++) order.push_back(r);
    order.push_back(M - 1);
    order.push_back(3);

    for (const char *file : {"g.vcf", "g.vcf.gz", "g.bcf"})
        for (bool dosage : {false, true})
            for (size_t l = 0; l < layouts.size(); l++)
                for (int threads : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << file << (dosage ? " DS" : " GT") << ", layout " << l << ", "
                                                    << threads << " threads");
                    const std::vector<std::string> &ids = layouts[l];
                    const long N = static_cast<long>(ids.size());
                    auto source = vcf_genotypes(dir.file(file), dosage, ids, threads);
                    GenoData g;
                    ASSERT_EQ(error_text([&] { source->summarize(g); }), "");
                    auto dense = source->open_rows(), rows = source->open_rows();
                    ASSERT_TRUE(dense && rows);
                    std::vector<double> row(static_cast<size_t>(N));
                    for (long r : order) {
                        dense->read(r, row.data());
                        std::vector<int> want_idx{-1}, idx{-1};
                        std::vector<double> want_val{9.0}, val{9.0};
                        for (long i = 0; i < N; i++)
                            if (row[static_cast<size_t>(i)] != 0.0)
                                want_idx.push_back(static_cast<int>(i)), want_val.push_back(row[static_cast<size_t>(i)]);
                        rows->read_carriers(r, N, idx, val);
                        ASSERT_EQ(idx, want_idx) << "row " << r;
                        ASSERT_EQ(val, want_val) << "row " << r;
                    }
                }
}

} // namespace
