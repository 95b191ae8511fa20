// A run split with -chunk K/N and joined with kovra-merge gives the files of one run, byte
// for byte (the console too, but for its clock lines); the merge refuses parts that do not
// belong together.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/cli.h"
#include "support/simulated.h"

namespace fs = std::filesystem;

namespace {

// Makes one shell word of any string. Nothing is special inside single quotes but the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a program in dir with its console in dir/kovra.log; returns its exit status.
int run_in(const std::string &dir, const std::string &program, const std::vector<std::string> &args,
           const std::string &err_file = "/dev/null")
{
    // The folder must exist before the shell changes into it; a folder already there is kept,
    // which lets a part be run again in place.
    fs::create_directories(dir);
    std::string cmd = "cd " + quote(dir) + " && " + quote(program);
    for (const std::string &a : args) cmd += " " + quote(a);
    // The redirections belong to the program, after the cd, so kovra.log lands in dir. A relative
    // err_file would be taken from dir as well, not from the folder of the test.
    cmd += " > kovra.log 2> " + quote(err_file);
    const int st = std::system(cmd.c_str());
    // A shell that could not be started or was killed gives -1, which matches no status the tests
    // expect.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// kovra-merge into out from the part folders; its status and standard error.
CliResult merge(const std::string &out, const std::vector<std::string> &parts, const std::string &work)
{
    // The output of the merge program itself goes to kovra.log in work, while the joined console
    // of the parts is written under the same name in out, so the two do not collide as long as
    // work and out differ.
    std::vector<std::string> args = {"-o", out, "-console", "kovra.log"};
    args.insert(args.end(), parts.begin(), parts.end());
    CliResult r;
    const std::string err = work + "/merge.err";
    r.status = run_in(work, KOVRA_MERGE_BIN, args, err);
    // The file is written by the shell after its cd but read from the folder of the test, so work
    // has to be an absolute path.
    r.err = read_file(err);
    return r;
}

// Names of the entries directly in dir, subfolders not entered. They are sorted because the order
// of a directory listing is unspecified and the callers compare whole lists.
std::vector<std::string> file_names(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts newline characters, so a result file with nothing but its header line gives 1, which is
// how the tests recognise a part without genes or variants.
long lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// One input set with the options to run it. The inputs come from a function, not a fixed list,
// because the paths depend on the scratch folder, known only once the test runs.
struct DataSet {
    const char *name;
    std::function<std::vector<std::string>(const std::string &dir)> make;  // the input options
    std::vector<std::string> options;
};

// The folder argument is unused: the shipped files are read where they lie, and the parameter is
// there to fit the signature of make.
std::vector<std::string> example(const std::string &)
{
    const std::string e = KOVRA_EXAMPLES;
    return {"-gfile", e + "/geno.txt", "-pfile", e + "/pheno.txt", "-mfile", e + "/mapping.txt", "-wfile",
            e + "/wfile.txt"};
}

// A seeded data set with a weight file in dir/data. No gene acts on the trait, so resampling
// stops early and the test stays quick.
std::function<std::vector<std::string>(const std::string &)> simulated(uint64_t seed, bool binary, long M, long G,
                                                                        int map_columns)
{
    // Everything is captured by value, since the returned function is kept in data_sets and called
    // long after the parameters here are gone.
    return [=](const std::string &dir) {
        SimConfig c;
        c.out_dir = dir + "/data";
        fs::create_directories(c.out_dir);
        c.seed = seed, c.N = 100, c.covariates = 1, c.M = M, c.G = G, c.binary = binary, c.causal = 0, c.weights = 2;
        c.map_columns = map_columns;
        simulate_quietly(c);
        const std::string d = c.out_dir + "/";
        // Keep the order and the pairing: the merge refusal test takes the phenotype path from
        // index 3, and the merged parts test inserts -chunk at even positions among these options.
        return std::vector<std::string>{"-gfile", d + "geno.txt", "-pfile", d + "pheno.txt", "-mfile",
                                        d + "mapping.txt", "-wfile", d + "wfile.txt"};
    };
}

// The test body looks up "quantitative", "binary_recessive" and "tiny" by name for their special
// handling, so renaming one of them here needs the same change there.
const DataSet data_sets[] = {
    {"example", example, {"-com", "0.05", "-msglog", "msg.log"}},
    {"binary_resample", simulated(21, true, 80, 5, 2), {"-com", "0.05", "-resample", "1000", "-msglog", "msg.log"}},
    {"quantitative", simulated(22, false, 300, 12, 4), {"-com", "0.05", "-msglog", "msg.log", "-ofile", "genes.txt"}},
    {"quantitative_resample", simulated(25, false, 80, 5, 3), {"-com", "0.05", "-resample", "1000", "-msglog", "m.log"}},
    // Warnings from both stages in several parts: the warning log and the console keep the
    // single-variant warnings of all parts before the gene warnings.
    {"binary_recessive", simulated(26, true, 150, 8, 2), {"-recessive", "-com", "0.01", "-msglog", "msg.log"}},
    // Fewer genes and common variants than parts: some parts hold none.
    {"tiny", simulated(24, true, 40, 4, 2), {"-com", "0.2", "-msglog", "msg.log"}},
    {"binary_spa", simulated(27, true, 150, 8, 2), {"-spa", "-com", "0.05", "-msglog", "msg.log"}},
    // The combined tests add columns to the gene file and one to the SNP score log.
    {"binary_omnibus", simulated(28, true, 150, 8, 2), {"-omnibus", "-effects", "-com", "0.05", "-msglog", "msg.log"}},
};

// gtest finds this by argument lookup, so it has to stay in the namespace of DataSet; without it a
// failing case would be printed as raw bytes.
void PrintTo(const DataSet &d, std::ostream *os) { *os << d.name; }

// The instantiated suite is registered as Sets/Sharded, so it does not clash with the plain TEST
// cases named Sharded, which use the base fixture of gtest.
class Sharded : public testing::TestWithParam<DataSet> {};

// One run without -chunk gives the reference folder. The same arguments are then run as 1, 3 and 7
// parts, each part in its own folder, merged, and compared with the reference file by file.
TEST_P(Sharded, MergedPartsEqualOneRun)
{
    const DataSet &d = GetParam();
    ScratchDir dir(d.name);
    std::vector<std::string> args = d.make(dir.path());
    args.insert(args.end(), d.options.begin(), d.options.end());
    const std::string one = dir.file("one");
    ASSERT_EQ(run_in(one, KOVRA_BIN, args), 0) << read_file(one + "/kovra.log");
    const std::vector<std::string> names = file_names(one);
    EXPECT_EQ(std::count(names.begin(), names.end(), "kovra-part.txt"), 0) << "a run without -chunk leaves no manifest";

    bool empty_gene_part = false, empty_variant_part = false;
    // 1 checks that a split into a single part still merges, and 7 is more than the 4 genes of the
    // tiny set, so some of its parts must come out without a gene.
    for (int n : {1, 3, 7}) {
        const std::string work = dir.file("n" + std::to_string(n));
        std::vector<std::string> parts;
        for (int k = 1; k <= n; k++) {
            std::vector<std::string> part_args = args;
            // Puts -chunk at a different place in each part: k = 1, 2, 3 gives positions 2, 4, 0.
            // The position is even, so it never separates an option from its value. The merge must
            // still see one common command line.
            part_args.insert(part_args.begin() + 2 * (k % 3), {"-chunk", std::to_string(k) + "/" + std::to_string(n)});
            parts.push_back(work + "/p" + std::to_string(k));
            ASSERT_EQ(run_in(parts.back(), KOVRA_BIN, part_args), 0) << read_file(parts.back() + "/kovra.log");
            const std::string genes = read_file(parts.back() + "/" + (d.name == std::string("quantitative") ? "genes.txt" : "rare.out"));
            empty_gene_part = empty_gene_part || lines(genes) == 1;
            empty_variant_part = empty_variant_part || lines(read_file(parts.back() + "/com.out")) == 1;
        }
        const CliResult m = merge(work + "/merged", parts, work);
        ASSERT_EQ(m.status, 0) << m.err;
        std::vector<std::string> merged_names = file_names(work + "/merged");
        // The names include no kovra-part.txt, so this also fails if the merge leaves a manifest
        // in its output folder.
        EXPECT_EQ(merged_names, names) << n << " parts";
        // Comparing with == inside EXPECT_TRUE keeps a mismatch to one line instead of printing
        // two whole result files; only the console, short and masked for its clock lines, is shown
        // in full.
        for (const std::string &f : names) {
            const std::string a = read_file(one + "/" + f), b = read_file(work + "/merged/" + f);
            if (f == "kovra.log")
                EXPECT_EQ(mask_clock(b), mask_clock(a)) << n << " parts";
            else
                EXPECT_TRUE(a == b) << f << " differs with " << n << " parts";
        }
    }
    if (d.name == std::string("binary_recessive")) {
        const std::string log = read_file(one + "/msg.log");
        // The newline in front ties each match to the start of a line, so the words are not found
        // in the middle of a warning.
        EXPECT_GT(log.find("\nGENE "), log.find("\nSNP ")) << log;
        EXPECT_NE(log.find("\nSNP "), std::string::npos) << log;
    }
    // Guards the data set itself: if a change to the simulation gave every part some rows, the
    // merge of header-only files would no longer be tested, and nothing else would tell.
    if (d.name == std::string("tiny")) {
        EXPECT_TRUE(empty_gene_part);
        EXPECT_TRUE(empty_variant_part);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, Sharded, testing::ValuesIn(data_sets), CaseName());

// First builds good parts and several spoiled folders, then merges them in wrong combinations and
// compares each error in full. The change of the input data comes last, because it alters the
// phenotype file that all the runs share.
TEST(Sharded, MergeRefusesPartsThatDoNotBelongTogether)
{
    ScratchDir dir("refuse");
    std::vector<std::string> args = simulated(31, true, 60, 5, 2)(dir.path());
    args.insert(args.end(), {"-com", "0.1", "-msglog", "msg.log"});
    // Runs one part in the folder called name; extra options go before -chunk and make its command
    // line differ from that of the other parts.
    auto run_part = [&](const std::string &name, const std::string &chunk, std::vector<std::string> extra = {}) {
        std::vector<std::string> a = args;
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), {"-chunk", chunk});
        return run_in(dir.file(name), KOVRA_BIN, a);
    };
    for (int k = 1; k <= 3; k++) ASSERT_EQ(run_part("p" + std::to_string(k), std::to_string(k) + "/3"), 0);
    ASSERT_EQ(run_part("other_options", "2/3", {"-MAF", "0.04"}), 0);
    ASSERT_EQ(run_part("two_parts", "2/2"), 0);
    ASSERT_EQ(run_in(dir.file("whole"), KOVRA_BIN, args), 0);
    // A part that stopped on an error leaves its manifest without the completion mark.
    fs::create_directories(dir.file("stopped"));
    ASSERT_EQ(run_in(dir.file("stopped"), KOVRA_BIN, {"-pfile", "nothing.txt", "-chunk", "2/3"}), 1);
    // The copy brings the manifest of p3 along, so its recorded size and checksum no longer fit
    // once rare.out is changed. Appending a row changes the size.
    fs::copy(dir.file("p3"), dir.file("altered"));
    {
        std::ofstream f(dir.file("altered/rare.out"), std::ios::app);
        f << "GENE99\t0.5\n";
    }
    // An edit at the same size: one digit of a p-value changed.
    fs::copy(dir.file("p3"), dir.file("edited"));
    {
        std::string rows = read_file(dir.file("edited/rare.out"));
        // Starting after the header's newline, finds the exponent of the first small p-value. The
        // character before it is the last digit of the mantissa, so 5.23E-03 would become
        // 5.21E-03.
        const size_t at = rows.find("E-0", rows.find('\n'));
        ASSERT_NE(at, std::string::npos);
        // A digit 1 becomes 2 and any other becomes 1, so the text always changes while its length
        // does not, and only the checksum can tell.
        rows[at - 1] = rows[at - 1] == '1' ? '2' : '1';
        // The unnamed stream is closed at the end of this statement, so the edited rows are on
        // disk before the merge reads them.
        std::ofstream(dir.file("edited/rare.out"), std::ios::binary | std::ios::trunc) << rows;
    }

    const std::string p1 = dir.file("p1"), p2 = dir.file("p2"), p3 = dir.file("p3");
    // "missing" and "order" both have a part in the wrong place, but the first lacks part 2
    // altogether and must say so, while the second has all three and names the first misplaced
    // one. Places count from 1.
    const struct {
        const char *name;
        std::vector<std::string> parts;
        std::string error;
    } cases[] = {
        {"missing", {p1, p3}, "Error: Part 2/3 is missing.\n"},
        {"order", {p2, p1, p3}, "Error: Part 2/3 in '" + p2 + "' is given in place 1: give each part once, in part order.\n"},
        {"twice", {p1, p2, p2, p3}, "Error: Part 2/3 in '" + p2 + "' is given in place 3: give each part once, in part order.\n"},
        {"incomplete", {p1, dir.file("stopped"), p3},
         "Error: The part in '" + dir.file("stopped") + "' is incomplete: its run has not finished, or it stopped on an error.\n"},
        {"command", {p1, dir.file("other_options"), p3},
         "Error: Part 2/3 in '" + dir.file("other_options") + "' ran another command line than Part 1/3 in '" + p1 + "'.\n"},
        {"parts", {p1, dir.file("two_parts"), p3},
         "Error: Part 2/2 in '" + dir.file("two_parts") + "' belongs to a run of another number of parts than Part 1/3 in '" + p1 + "'.\n"},
        {"no_manifest", {p1, dir.file("whole"), p3},
         "Error: No part manifest '" + dir.file("whole") + "/kovra-part.txt': was the part run there with -chunk?\n"},
        {"altered", {p1, p2, dir.file("altered")},
         "Error: '" + dir.file("altered") + "/rare.out' has changed since Part 3/3 in '" + dir.file("altered") + "' wrote it.\n"},
        {"edited", {p1, p2, dir.file("edited")},
         "Error: '" + dir.file("edited") + "/rare.out' has changed since Part 3/3 in '" + dir.file("edited") + "' wrote it.\n"},
        {"into_a_part", {p1, p2, p3}, "Error: The output folder '" + p2 + "' is the folder of Part 2/3 in '" + p2 + "'.\n"},
    };
    for (const auto &c : cases) {
        // Only one case writes into an input folder; the others get a folder of their own. That
        // refusal must leave p2 untouched, as p2 is merged again below.
        const std::string out = c.name == std::string("into_a_part") ? p2 : dir.file(std::string("out_") + c.name);
        const CliResult r = merge(out, c.parts, dir.path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.error) << c.name;
    }

    // Input data changed between parts: part 3 run again after the phenotype file was rewritten.
    const std::string pheno = args[3];
    const std::string text = read_file(pheno);
    // The file is written anew with the same text, so its size stays the same and only its time
    // can give the change away.
    fs::remove(pheno);
    { std::ofstream(pheno) << text; }
    // The rewrite may follow the first one within the resolution of the file time; five seconds
    // more make the times differ for certain.
    fs::last_write_time(pheno, fs::last_write_time(pheno) + std::chrono::seconds(5));
    // The part runs again in its old folder and finishes normally, so its manifest is complete and
    // matches its files; the refusal can come only from comparing the inputs of the parts.
    ASSERT_EQ(run_part("p3", "3/3"), 0);
    const CliResult r = merge(dir.file("out_data"), {p1, p2, p3}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Part 3/3 in '" + p3 + "' read input file '" + pheno +
                         "' with another size or time than Part 1/3 in '" + p1 + "': the parts saw different data.\n");
}

// Covers values of -chunk outside 1 <= K <= N or not of the form K/N, and output names that are
// absolute, climb out of the folder, or would overwrite the manifest.
TEST(Sharded, ChunkArgumentAndOutputNamesAreChecked)
{
    ScratchDir dir("chunk_args");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-chunk", "0/3"}, "\nError: The value '0/3' of -chunk is not a part K/N of whole numbers with 1 <= K <= N <= 1000000.\n"},
        {{"-chunk", "4/3"}, "\nError: The value '4/3' of -chunk is not a part K/N of whole numbers with 1 <= K <= N <= 1000000.\n"},
        {{"-chunk", "x"}, "\nError: The value 'x' of -chunk is not a part K/N of whole numbers with 1 <= K <= N <= 1000000.\n"},
        {{"-chunk", "1/2", "-ofile", "/tmp/rare.out"},
         "Error: With -chunk, output file '/tmp/rare.out' (-ofile) must be a relative path inside the folder of the run, "
         "other than 'kovra-part.txt'.\n"},
        {{"-chunk", "1/2", "-msglog", "../msg.log"},
         "Error: With -chunk, output file '../msg.log' (-msglog) must be a relative path inside the folder of the run, "
         "other than 'kovra-part.txt'.\n"},
        {{"-chunk", "1/2", "-vtlog", "kovra-part.txt"},
         "Error: With -chunk, output file 'kovra-part.txt' (-vtlog) must be a relative path inside the folder of the run, "
         "other than 'kovra-part.txt'.\n"},
    };
    for (const auto &c : cases) {
        const CliResult r = run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        // These messages are looked for on standard output, unlike those of kovra-merge, which
        // come on standard error.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // A refused run must not leave a manifest that would make the folder look like a started
        // part. All cases share one folder, so a file left by one would fail the later ones too.
        EXPECT_FALSE(dir.exists("kovra-part.txt"));
    }
}

} // namespace
