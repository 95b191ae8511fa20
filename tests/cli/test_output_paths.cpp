// An output path that names an input file, or another output, stops the run before any file
// is created: the inputs stay as they were and no output appears.
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/case_name.h"
#include "support/cli.h"

namespace {

namespace fs = std::filesystem;

// A small valid data set: three subjects, two variants, one gene, one weight per variant.
const struct {
    const char *name, *text;
} inputs[] = {
    {"p.txt", "s1\t0.5\ns2\t1.5\ns3\t2.5\n"},
    {"g.txt", "rs1\t0\t1\t2\nrs2\t1\t0\t0\n"},
    {"m.txt", "GENE1\trs1\nGENE1\trs2\n"},
    {"w.txt", "GENE1 rs1 0.5\nGENE1 rs2 0.5\n"},
};

std::vector<std::string> with_inputs(std::vector<std::string> args)
{
    for (const char *a : {"-pfile", "p.txt", "-gfile", "g.txt", "-mfile", "m.txt", "-wfile", "w.txt"})
        args.push_back(a);
    return args;
}

void write_inputs(const ScratchDir &dir)
{
    for (const auto &f : inputs) dir.write(f.name, f.text);
    fs::create_directory(dir.file("sub"));
}

struct ClashCase {
    const char *name;
    std::vector<std::string> args;  // besides the four inputs
    const char *message;
    const char *symlink = nullptr, *target = nullptr;  // made before the run
    bool hard_link = false;
};

const ClashCase clash_cases[] = {
    {"ofileC_pheno", {"-com", "0.01", "-ofileC", "p.txt"},
     "Error: output file 'p.txt' (-ofileC) is the same file as the phenotype file 'p.txt' (-pfile)."},
    {"multilog_pheno", {"-multilog", "p.txt"},
     "Error: output file 'p.txt' (-multilog) is the same file as the phenotype file 'p.txt' (-pfile)."},
    {"msglog_map", {"-msglog", "m.txt"},
     "Error: output file 'm.txt' (-msglog) is the same file as the mapping file 'm.txt' (-mfile)."},
    {"ofile_map_dotted", {"-ofile", "sub/../m.txt"},
     "Error: output file 'sub/../m.txt' (-ofile) is the same file as the mapping file 'm.txt' (-mfile)."},
    {"vtlog_weights", {"-vtlog", "w.txt"},
     "Error: output file 'w.txt' (-vtlog) is the same file as the weight file 'w.txt' (-wfile)."},
    // The weight file is not read under the dominant model, but the user named it.
    {"dominant_weights", {"-dominant", "-snplog", "w.txt"},
     "Error: output file 'w.txt' (-snplog) is the same file as the weight file 'w.txt' (-wfile)."},
    {"snplog_geno_symlink", {"-snplog", "link.txt"},
     "Error: output file 'link.txt' (-snplog) is the same file as the genotype file 'g.txt' (-gfile).",
     "link.txt", "g.txt"},
    {"ofile_geno_hard_link", {"-ofile", "hard.txt"},
     "Error: output file 'hard.txt' (-ofile) is the same file as the genotype file 'g.txt' (-gfile).",
     "hard.txt", "g.txt", true},
    {"two_outputs", {"-com", "0.01", "-ofile", "same.out", "-ofileC", "same.out"},
     "Error: output file 'same.out' (-ofile) is the same file as the output file 'same.out' (-ofileC)."},
    // A dangling link names the file that writing through it would create.
    {"dangling_link_and_its_target", {"-vtlog", "dangling.txt", "-snplog", "sub/new.txt"},
     "Error: output file 'sub/new.txt' (-snplog) is the same file as the output file 'dangling.txt' (-vtlog).",
     "dangling.txt", "sub/new.txt"},
};

void PrintTo(const ClashCase &c, std::ostream *os) { *os << c.name; }

class OutputClash : public testing::TestWithParam<ClashCase> {};

TEST_P(OutputClash, StopsBeforeWritingAnything)
{
    const ClashCase &c = GetParam();
    ScratchDir dir(c.name);
    write_inputs(dir);
    if (c.symlink) {
        if (c.hard_link) fs::create_hard_link(dir.file(c.target), dir.file(c.symlink));
        else fs::create_symlink(c.target, dir.file(c.symlink));
    }
    CliResult r = run_cli(with_inputs(c.args), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");  // standard output is not a terminal
    const std::string tail = std::string(c.message) + "\n\nKOVRA was stopped due to error(s) listed above.\n\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.find("Loading data"), std::string::npos) << "no input is read either";

    for (const auto &f : inputs) EXPECT_EQ(dir.read(f.name), f.text) << f.name;
    size_t entries = 0;
    for (const auto &e : fs::recursive_directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, std::size(inputs) + 1 + (c.symlink ? 1 : 0)) << "an output file was created";
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputClash, testing::ValuesIn(clash_cases), CaseName());

// Outputs that destroy nothing: the null device twice, and a file the run neither reads nor
// writes (the mapping file and the gene result file are left alone without the gene stage).
TEST(OutputPaths, HarmlessCoincidencesRunToTheEnd)
{
    const std::vector<std::vector<std::string>> runs = {
        {"-vtlog", "/dev/null", "-snplog", "/dev/null", "-multilog", "/dev/null"},
        {"-noRare", "-com", "0.01", "-ofile", "p.txt"},
    };
    for (const auto &args : runs) {
        ScratchDir dir("harmless");
        write_inputs(dir);
        CliResult r = run_cli(with_inputs(args), dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        for (const auto &f : inputs) EXPECT_EQ(dir.read(f.name), f.text) << f.name;
    }
}

// -out puts its prefix before the default name of every output the run creates; an output
// named by its own option keeps that name, and the warning log always has its own.
TEST(OutputPaths, PrefixNamesTheOutputsNotNamedOtherwise)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } runs[] = {
        {{"-out", "run1", "-com", "0.01"},
         {"run1.rare.out", "run1.com.out", "run1.vt.log", "run1.skat.log", "run1.multi.log"}},
        {{"-out", "sub/", "-ofile", "mine.out", "-multilog", "m.log", "-msglog", "msg.log"},
         {"mine.out", "m.log", "msg.log", "sub/vt.log", "sub/skat.log"}},
    };
    for (const auto &run : runs) {
        ScratchDir dir("prefix");
        write_inputs(dir);
        CliResult r = run_cli(with_inputs(run.args), dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        size_t outputs = 0;
        for (const auto &e : fs::recursive_directory_iterator(dir.path())) outputs += e.is_regular_file();
        EXPECT_EQ(outputs, std::size(inputs) + run.files.size()) << r.out;
        for (const auto &f : run.files) EXPECT_TRUE(dir.exists(f)) << f;
        EXPECT_NE(r.out.find("-- Output files not named otherwise begin with '" + run.args[1]), std::string::npos);
    }
    // The prefixed names are guarded like any other output.
    ScratchDir dir("prefix_clash");
    write_inputs(dir);
    CliResult r = run_cli(with_inputs({"-out", "x", "-com", "0.01", "-ofileC", "x.rare.out"}), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: output file 'x.rare.out' (-ofile) is the same file as the output file 'x.rare.out' "
                         "(-ofileC)."),
              std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("x.rare.out"));
}

} // namespace
