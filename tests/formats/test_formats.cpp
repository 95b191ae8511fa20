// Genotypes as VCF, BCF and PLINK files: the same data give byte-identical result files in
// every format, subjects are matched by ID, and bad files stop the run with one line.
#include <ostream>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/cli.h"
#include "support/simulated.h"

namespace {

struct DataSet {
    const char *name;
    uint64_t seed;
    bool binary;
    int map_columns;
    bool dosage;                       // carriers get real dosages, read from the DS field
    std::vector<std::string> options;  // of the kovra runs
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const DataSet &c, std::ostream *os) { *os << c.name; }

const DataSet data_sets[] = {
    {"binary_two_columns", 3, true, 2, false, {"-com", "0.05"}},
    {"quant_four_columns", 8, false, 4, false, {"-com", "0.02", "-MAF", "0.04"}},
    {"binary_dominant", 12, true, 3, false, {"-dominant", "-com", "0.1"}},
    {"quant_recessive", 21, false, 2, false, {"-recessive", "-com", "0.05"}},
    {"quant_dosages", 5, false, 2, true, {"-com", "0.05", "-MAF", "0.1"}},
    {"binary_omnibus", 14, true, 2, false, {"-omnibus", "-effects", "-com", "0.05"}},
};

// Simulates the set with every genotype format beside the text file.
void simulate(const DataSet &d, const ScratchDir &dir)
{
    SimConfig c;
    c.out_dir = dir.path();
    c.seed = d.seed, c.N = 300, c.M = 600, c.G = 30, c.binary = d.binary, c.map_columns = d.map_columns;
    c.missing = 0.03, c.dosage = d.dosage;
    c.vcf_name = "geno.vcf.gz";
    c.bfile_name = "geno";
    simulate_quietly(c);
    c.vcf_name = "geno.bcf", c.bfile_name = "";
    simulate_quietly(c);
}

// The text genotype file with every value rounded to the 32-bit float that VCF and BCF files
// hold, written with digits enough to give that value back exactly.
std::string float_rounded(const std::string &geno)
{
    std::string out;
    std::istringstream in(geno);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w;
        for (bool first = true; std::getline(words, w, '\t'); first = false) {
            if (!first) out += '\t';
            if (first || w == "NA") {
                out += w;
                continue;
            }
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(static_cast<float>(std::strtod(w.c_str(), nullptr))));
            out += buf;
        }
        out += '\n';
    }
    return out;
}

// Every result file a run wrote: the result tables, the score logs and the warning log.
std::map<std::string, std::string> results(const ScratchDir &dir)
{
    std::map<std::string, std::string> files;
    for (const char *f : {"rare.out", "com.out", "vt.log", "skat.log", "multi.log", "msg.log"})
        if (dir.exists(f)) files[f] = dir.read(f);
    return files;
}

// Removes the result files of the last run, so that a run that writes none shows.
void clear_results(const ScratchDir &dir)
{
    for (const auto &[name, text] : results(dir)) std::remove(dir.file(name).c_str());
}

class Formats : public testing::TestWithParam<DataSet> {};

TEST_P(Formats, ResultFilesAreByteIdentical)
{
    const DataSet &d = GetParam();
    ScratchDir dir(d.name);
    simulate(d, dir);
    // A plain VCF too: the bgzipped file decompresses with gzip.
    ASSERT_EQ(std::system(("gzip -dc " + dir.file("geno.vcf.gz") + " > " + dir.file("plain.vcf")).c_str()), 0);

    std::vector<std::vector<std::string>> sources = {
        {"-gfile", "geno.txt"}, {"-vcf", "geno.vcf.gz"}, {"-vcf", "geno.bcf"}, {"-vcf", "plain.vcf", "-vcf-field", "GT"},
        {"-bfile", "geno"}, {"-gfile", "geno.txt", "-threads", "1"}, {"-bfile", "geno", "-threads", "1"},
        // Loading on several threads: ranges of the text and .bed files, decompression of the others.
        {"-gfile", "geno.txt", "-threads", "3"}, {"-vcf", "geno.vcf.gz", "-threads", "2"},
        {"-vcf", "geno.bcf", "-threads", "3"}, {"-bfile", "geno", "-threads", "3"}};
    if (d.dosage) {
        // Dosages: the DS field against a text file of the same 32-bit values.
        dir.write("geno32.txt", float_rounded(dir.read("geno.txt")));
        sources = {{"-gfile", "geno32.txt"},
                   {"-vcf", "geno.vcf.gz", "-vcf-field", "DS"},
                   {"-vcf", "geno.bcf", "-vcf-field", "DS"},
                   {"-vcf", "plain.vcf", "-vcf-field", "DS"},
                   {"-vcf", "geno.bcf", "-vcf-field", "DS", "-threads", "2"}};
    }
    std::map<std::string, std::string> text;
    for (const auto &source : sources) {
        std::vector<std::string> args = source;
        args.insert(args.end(), d.options.begin(), d.options.end());
        clear_results(dir);
        CliResult r = run_cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << source[1] << r.out;
        if (source[0] == "-gfile" && source.size() == 2) {
            text = results(dir);
            EXPECT_EQ(r.out.find("#SAMPLES_WITHOUT_PHENOTYPE"), std::string::npos);
            continue;
        }
        if (source[0] != "-gfile") {
            EXPECT_NE(r.out.find("#SAMPLES_WITHOUT_PHENOTYPE = 0\n"), std::string::npos) << r.out;
        }
        EXPECT_EQ(results(dir), text) << source[1];
    }
    for (const char *f : {"rare.out", "com.out", "vt.log", "skat.log"}) EXPECT_TRUE(text.count(f)) << f;
    EXPECT_GT(std::count(text["rare.out"].begin(), text["rare.out"].end(), '\n'), 5);
    EXPECT_GT(std::count(text["com.out"].begin(), text["com.out"].end(), '\n'), 5);
}

INSTANTIATE_TEST_SUITE_P(Sets, Formats, testing::ValuesIn(data_sets), CaseName());

// The shipped example in each of its formats: the run of `make example` gives the same result
// files, score logs and warning log byte for byte.
TEST(Formats, ExampleInEveryFormat)
{
    ScratchDir dir("example");
    const std::filesystem::path examples = std::filesystem::path(KOVRA_TEST_DATA) / "../../examples";
    for (const char *f : {"pheno.txt", "mapping.txt", "wfile.txt", "geno.txt", "geno.vcf.gz", "geno.bcf", "geno.bed",
                          "geno.bim", "geno.fam"})
        std::filesystem::create_symlink(examples / f, dir.file(f));
    const std::vector<std::vector<std::string>> sources = {
        {"-gfile", "geno.txt"}, {"-vcf", "geno.vcf.gz"}, {"-vcf", "geno.bcf"}, {"-bfile", "geno"}};
    std::map<std::string, std::string> text;
    for (const auto &source : sources) {
        std::vector<std::string> args = {"-wfile", "wfile.txt", "-com", "0.05", "-msglog", "msg.log"};
        args.insert(args.end(), source.begin(), source.end());
        clear_results(dir);
        CliResult r = run_cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << source[1] << r.out;
        if (source[0] == "-gfile") text = results(dir);
        else EXPECT_EQ(results(dir), text) << source[1];
    }
    for (const char *f : {"rare.out", "com.out", "vt.log", "skat.log", "multi.log", "msg.log"})
        EXPECT_TRUE(text.count(f)) << f;
}

// The phenotype file picks its subjects by ID: VCF and PLINK samples it does not name are
// left out and counted; the results are those of a text file with just those subjects.
TEST(Formats, SubjectsMatchedByIdAndExtraSamplesLeftOut)
{
    ScratchDir dir("subset");
    simulate(data_sets[0], dir);
    const long keep = 260;
    std::istringstream pheno(dir.read("pheno.txt")), geno(dir.read("geno.txt"));
    std::string line, pheno_sub, geno_sub;
    for (long i = 0; i < keep && std::getline(pheno, line); i++) pheno_sub += line + "\n";
    while (std::getline(geno, line)) {
        size_t at = 0;
        for (long k = 0; k <= keep; k++) at = line.find('\t', at + 1);
        geno_sub += line.substr(0, at) + "\n";
    }
    dir.write("p.txt", pheno_sub);
    dir.write("g.txt", geno_sub);

    CliResult text = run_cli({"-pfile", "p.txt", "-gfile", "g.txt", "-com", "0.05"}, dir.path());
    ASSERT_EQ(text.status, 0) << text.out;
    const std::string rare = dir.read("rare.out"), com = dir.read("com.out");
    for (const std::vector<std::string> &source :
         {std::vector<std::string>{"-vcf", "geno.vcf.gz"}, {"-bfile", "geno"}, {"-bfile", "geno", "-threads", "2"}}) {
        std::vector<std::string> args = {"-pfile", "p.txt", "-com", "0.05"};
        args.insert(args.end(), source.begin(), source.end());
        CliResult r = run_cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("#SUBJECTS = 260\n#COVARIATES = 2\n#SAMPLES_WITHOUT_PHENOTYPE = 40\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(dir.read("rare.out"), rare) << source[0];
        EXPECT_EQ(dir.read("com.out"), com) << source[0];
    }
}

// Small hand-written VCF files: 3 samples s1..s3 unless a case says otherwise.
std::string vcf(const std::string &records, const std::string &samples = "\ts1\ts2\ts3",
                const std::string &formats = "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">\n")
{
    return "##fileformat=VCFv4.2\n##contig=<ID=1>\n" + formats +
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT" + samples + "\n" + records;
}

const std::string pheno3 = "s1\t1\ns2\t0\ns3\t1\n";
const std::string good_record = "1\t1\trs1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\n";
const std::string ds_header = "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"d\">\n";

struct BadSource {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string message;  // the line after "GENOTYPE.........." ("fail" and the error)
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const BadSource &c, std::ostream *os) { *os << c.name; }

std::string bed(const std::string &bytes) { return std::string("\x6c\x1b\x01", 3) + bytes; }
const std::string fam3 = "f s1 0 0 0 -9\nf s2 0 0 0 -9\nf s3 0 0 0 -9\n";
const std::string bim2 = "1 rs1 0 1 C A\n1 rs2 0 2 C A\n";

const BadSource bad_sources[] = {
    {"vcf_no_samples",
     {{"g.vcf", "##fileformat=VCFv4.2\n##contig=<ID=1>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n1\t1\trs1\tA\tC\t.\t.\t.\n"}},
     {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' has no samples."},
    {"vcf_no_gt_field", {{"g.vcf", vcf("", "\ts1\ts2\ts3", ds_header)}}, {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' has no GT field in its header."},
    {"vcf_no_ds_field", {{"g.vcf", vcf(good_record)}}, {"-vcf", "g.vcf", "-vcf-field", "DS"},
     "Error: VCF file 'g.vcf' has no DS field in its header."},
    {"vcf_two_alt_alleles", {{"g.vcf", vcf(good_record + "1\t2\trs2\tA\tC,G\t.\t.\t.\tGT\t0/0\t0/1\t1/2\n")}},
     {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 2 ('rs2'): more than one ALT allele; split such records first (bcftools norm -m-)."},
    {"vcf_haploid_call", {{"g.vcf", vcf("1\t7\t.\tA\tT\t.\t.\t.\tGT\t0/0\t1\t1/1\n")}}, {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 1 ('1:7:A:T'), sample 's2': a haploid call; only diploid calls are read."},
    {"vcf_triploid_call", {{"g.vcf", vcf("1\t7\trs7\tA\tT\t.\t.\t.\tGT\t0/0\t0/1/1\t1/1\n")}}, {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 1 ('rs7'), sample 's2': a call that is not diploid; only diploid calls are read."},
    {"vcf_dosage_above_two",
     {{"g.vcf", vcf("1\t1\trs1\tA\tC\t.\t.\t.\tDS\t0\t2.5\t1\n", "\ts1\ts2\ts3", ds_header)}},
     {"-vcf", "g.vcf", "-vcf-field", "DS"},
     "Error: VCF file 'g.vcf' record 1 ('rs1'), sample 's2': a DS value outside 0 to 2."},
    {"vcf_subject_absent", {{"g.vcf", vcf(good_record)}, {"pheno.txt", pheno3 + "s9\t0\ns8\t1\n"}}, {"-vcf", "g.vcf"},
     "Error: subject 's9' of the phenotype file is not in VCF file 'g.vcf' (2 of 5 subjects are absent)."},
    {"duplicate_subject", {{"g.vcf", vcf(good_record)}, {"pheno.txt", pheno3 + "s1\t0\n"}}, {"-vcf", "g.vcf"},
     "Error: subject 's1' appears twice in the phenotype file (lines 1 and 4)."},
    {"vcf_record_without_gt",
     {{"g.vcf", vcf(good_record + "1\t2\trs2\tA\tC\t.\t.\t.\tDS\t0\t1\t2\n", "\ts1\ts2\ts3",
                    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">\n" + ds_header)}},
     {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 2 ('rs2'): no GT value."},
    {"vcf_allele_not_in_record", {{"g.vcf", vcf("1\t7\t.\tA\tT\t.\t.\t.\tGT\t0/0\t0/2\t1/1\n")}}, {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 1 ('1:7:A:T'), sample 's2': a GT allele that the record does not have."},
    {"vcf_alt_allele_without_alt", {{"g.vcf", vcf(good_record + "1\t7\t.\tA\t.\t.\t.\t.\tGT\t0/0\t0/0\t0/1\n")}},
     {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' record 2 ('1:7:A:.'), sample 's3': a GT allele that the record does not have."},
    {"vcf_duplicate_sample", {{"g.vcf", vcf(good_record, "\ts1\ts2\ts1")}}, {"-vcf", "g.vcf"},
     "Error: VCF file 'g.vcf' has no valid header."},
    {"vcf_no_records", {{"g.vcf", vcf("")}}, {"-vcf", "g.vcf"}, "Error: VCF file 'g.vcf' has no records."},
    {"vcf_absent", {}, {"-vcf", "g.vcf"}, "Error: Cannot open VCF file 'g.vcf'."},
    {"bed_truncated", {{"p.fam", fam3}, {"p.bim", bim2}, {"p.bed", bed(std::string(1, '\0'))}}, {"-bfile", "p"},
     "Error: PLINK file 'p.bed' has 4 bytes, but 2 variants (.bim) of 3 samples (.fam) need 5: the files do not "
     "belong together or the .bed is truncated."},
    {"bim_one_line_more", {{"p.fam", fam3}, {"p.bim", bim2 + "1 rs3 0 3 C A\n"}, {"p.bed", bed(std::string(2, '\0'))}},
     {"-bfile", "p"},
     "Error: PLINK file 'p.bed' has 5 bytes, but 3 variants (.bim) of 3 samples (.fam) need 6: the files do not "
     "belong together or the .bed is truncated."},
    {"fam_two_lines_more",
     {{"p.fam", fam3 + "f s4 0 0 0 -9\nf s5 0 0 0 -9\n"}, {"p.bim", bim2}, {"p.bed", bed(std::string(2, '\0'))}},
     {"-bfile", "p"},
     "Error: PLINK file 'p.bed' has 5 bytes, but 2 variants (.bim) of 5 samples (.fam) need 7: the files do not "
     "belong together or the .bed is truncated."},
    {"plink_subject_absent",
     {{"p.fam", "f s1 0 0 0 -9\nf s3 0 0 0 -9\n"}, {"p.bim", bim2}, {"p.bed", bed(std::string(2, '\0'))}},
     {"-bfile", "p"},
     "Error: subject 's2' of the phenotype file is not in PLINK file 'p.fam' (1 of 3 subjects are absent)."},
    {"fam_duplicate_sample",
     {{"p.fam", fam3 + "g s2 0 0 0 -9\n"}, {"p.bim", bim2}, {"p.bed", bed(std::string(2, '\0'))}},
     {"-bfile", "p"},
     "Error: sample 's2' appears twice in PLINK file 'p.fam'."},
    {"bed_bad_magic", {{"p.fam", fam3}, {"p.bim", bim2}, {"p.bed", std::string("\x6c\x1c\x01\x00\x00", 5)}},
     {"-bfile", "p"}, "Error: PLINK file 'p.bed' is not a PLINK .bed file (its first two bytes differ)."},
    {"bed_sample_major", {{"p.fam", fam3}, {"p.bim", bim2}, {"p.bed", std::string("\x6c\x1b\x00\x00\x00", 5)}},
     {"-bfile", "p"}, "Error: PLINK file 'p.bed' is in individual-major order; only variant-major files are read."},
    {"fam_short_line", {{"p.fam", "f s1 0 0 0\n"}, {"p.bim", bim2}, {"p.bed", bed(std::string(2, '\0'))}},
     {"-bfile", "p"}, "Error: PLINK .fam file 'p.fam' line 1: expected 6 fields, found 5."},
};

class FormatFault : public testing::TestWithParam<BadSource> {};

TEST_P(FormatFault, StopsWithOneLine)
{
    const BadSource &c = GetParam();
    ScratchDir dir(c.name);
    dir.write("pheno.txt", pheno3);
    for (const auto &[name, text] : c.files) dir.write(name, text);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-noRare", "-com", "0.01"});
    CliResult r = run_cli(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("com.out"));
    const std::string tail = "\nGENOTYPE..........fail\n" + c.message + "\n\nKOVRA was stopped due to error(s) listed above.\n\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.err, c.message + "\n");  // standard output is not a terminal
}

INSTANTIATE_TEST_SUITE_P(Files, FormatFault, testing::ValuesIn(bad_sources), CaseName());

// The first byte of the BGZF block nearest to the middle of a bgzipped file.
size_t middle_block(const std::string &bgzf)
{
    size_t at = 0;
    while (at + 18 <= bgzf.size() && at < bgzf.size() / 2)
        at += 1 + (static_cast<unsigned char>(bgzf[at + 16]) | static_cast<unsigned char>(bgzf[at + 17]) << 8);
    return at;
}

// A bgzipped VCF or a BCF cut short (inside a block, or between two blocks), one with a
// damaged byte, and a VCF compressed with plain gzip stop the run while loading, with one
// line and no result file begun.
TEST(Formats, DamagedFilesStopTheLoading)
{
    ScratchDir dir("damaged");
    SimConfig c;
    c.out_dir = dir.path(), c.seed = 4, c.N = 60, c.M = 3000, c.G = 20;
    c.vcf_name = "geno.vcf.gz";
    simulate_quietly(c);
    c.vcf_name = "geno.bcf";
    simulate_quietly(c);
    const std::string cannot_read = "cannot be read (a truncated or corrupt file).";
    const std::string no_eof = "is truncated: its bgzip end-of-file block is missing.";
    std::vector<std::pair<std::string, std::string>> cases;  // file, end of its message
    for (const std::string ext : {"vcf.gz", "bcf"}) {
        const std::string whole = dir.read("geno." + ext);
        ASSERT_GT(middle_block(whole), 0u);
        dir.write("between_blocks." + ext, whole.substr(0, middle_block(whole)));
        dir.write("cut." + ext, whole.substr(0, whole.size() / 2 + 7));
        std::string damaged = whole;
        damaged[whole.size() / 2] ^= 0x5a;
        dir.write("damaged." + ext, damaged);
        cases.insert(cases.end(), {{"between_blocks." + ext, no_eof}, {"cut." + ext, no_eof}, {"damaged." + ext, cannot_read}});
    }
    ASSERT_EQ(std::system(("gzip -dc " + dir.file("geno.vcf.gz") + " | gzip -c > " + dir.file("gzip.vcf.gz")).c_str()), 0);
    cases.push_back({"gzip.vcf.gz", "is compressed with gzip, not bgzip: its records cannot be found again; recompress it with bgzip."});
    for (const auto &[file, message] : cases) {
        CliResult r = run_cli({"-vcf", file, "-noRare", "-com", "0.01"}, dir.path());
        EXPECT_EQ(r.status, 1) << file;
        const std::string head = "\nGENOTYPE..........fail\nError: VCF file '" + file + "' ";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t end = r.out.find('\n', at + head.size());
        EXPECT_EQ(r.out.substr(end - message.size(), message.size()), message) << file;
        EXPECT_EQ(r.out.substr(end), "\n\nKOVRA was stopped due to error(s) listed above.\n\n") << file;
        EXPECT_FALSE(dir.exists("com.out")) << file;
    }
}

// Missing calls (any allele), a symbolic ALT and an ID of "." are read; so is a PLINK set.
TEST(Formats, MissingCallsSymbolicAltAndNamelessRecords)
{
    ScratchDir dir("vcf_good");
    dir.write("pheno.txt", "s3\t1\ns1\t0\ns2\t1\ns4\t0\n");
    dir.write("g.vcf", vcf("1\t1\t.\tA\t<DEL>\t.\t.\t.\tGT\t0/1\t./1\t.\t1|1\n"
                           "1\t2\trs2\tA\tC\t.\t.\t.\tGT\t0/0\t0/0\t1/1\t0/1\n",
                           "\ts1\ts2\ts3\ts4"));
    dir.write("g.txt", "1:1:A:<DEL>\tNA\t1\tNA\t2\nrs2\t2\t0\t0\t1\n");
    CliResult text = run_cli({"-gfile", "g.txt", "-noRare", "-com", "0.01"}, dir.path());
    ASSERT_EQ(text.status, 0) << text.out;
    const std::string com = dir.read("com.out");
    CliResult r = run_cli({"-vcf", "g.vcf", "-noRare", "-com", "0.01"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("com.out"), com);
}

// Two genotype sources, or a field without a VCF, stop the run at the options.
TEST(Formats, OneGenotypeSource)
{
    ScratchDir dir("sources");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-gfile", "g.txt", "-vcf", "g.vcf"}, "Give one genotype source: -gfile, -vcf or -bfile."},
        {{"-bfile", "p", "-vcf", "g.vcf"}, "Give one genotype source: -gfile, -vcf or -bfile."},
        {{"-vcf-field", "DS"}, "-vcf-field needs -vcf."},
        {{"-vcf", "g.vcf", "-vcf-field", "AD"}, "-vcf-field takes GT or DS."},
    };
    for (const auto &[args, message] : cases) {
        CliResult r = run_cli(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\nError: " + message + "\n"), std::string::npos) << r.out;
    }
}

} // namespace
