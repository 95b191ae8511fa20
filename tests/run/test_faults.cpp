// Runs that fail, are interrupted or see their genotype file change: each stops with its exit
// status and one message, leaves no file under an output's name that is not whole, and a run
// again in the same folder gives the files of an undisturbed run, byte for byte.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/simulated.h"

namespace fs = std::filesystem;

namespace {

const char *const OUTPUTS[] = {"com.out", "rare.out", "vt.log", "skat.log", "multi.log", "msg.log"};

// One data set in every genotype format, and an undisturbed run of it in ref/.
class Faults : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir("faults");
        SimConfig c;
        c.out_dir = dir_->file("data");
        fs::create_directories(c.out_dir);
        c.seed = 30, c.N = 200, c.M = 400, c.G = 40, c.covariates = 1, c.causal = 0, c.weights = 2;
        c.vcf_name = "geno.vcf.gz", c.bfile_name = "geno";
        simulate_quietly(c);
        fs::create_directories(dir_->file("ref"));
        ASSERT_EQ(run(dir_->file("ref"), args("text")).status, 0);
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::string data(const std::string &name) { return dir_->file("data/" + name); }

    // The run's options for a genotype format: "text", "vcf" or "plink".
    static std::vector<std::string> args(const std::string &format, std::vector<std::string> extra = {})
    {
        std::vector<std::string> a = {"-pfile", data("pheno.txt"), "-mfile", data("mapping.txt"), "-wfile",
                                      data("wfile.txt"), "-com", "0.05", "-msglog", "msg.log"};
        if (format == "vcf") a.insert(a.end(), {"-vcf", data("geno.vcf.gz")});
        else if (format == "plink") a.insert(a.end(), {"-bfile", data("geno")});
        else a.insert(a.end(), {"-gfile", data("geno.txt")});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };

    // Runs the program in dir, its console and standard error beside the folder (a full disk
    // in it must not take them) or standard output to `stdout_to`. With `pause`
    // ("POINT"), `at_pause` is called once the run waits there, then the run goes on.
    static Run run(const std::string &dir, const std::vector<std::string> &a, const std::string &pause = "",
                   const std::function<void(pid_t)> &at_pause = {}, const std::string &stdout_to = "",
                   rlim_t address_space = 0)
    {
        const std::string streams = dir_->file(fs::path(dir).filename().string());
        const std::string flag = streams + ".paused", out = stdout_to.empty() ? streams + ".console" : stdout_to;
        const std::string err = streams + ".stderr";
        std::remove(flag.c_str());
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(125);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
            if (!pause.empty()) setenv("KOVRA_TEST_PAUSE", (pause + ":" + flag).c_str(), 1);
            if (address_space) {
                struct rlimit l = {address_space, address_space};
                setrlimit(RLIMIT_AS, &l);
            }
            std::vector<char *> argv = {const_cast<char *>(KOVRA_BIN)};
            for (const std::string &w : a) argv.push_back(const_cast<char *>(w.c_str()));
            argv.push_back(nullptr);
            execv(KOVRA_BIN, argv.data());
            _exit(126);
        }
        if (!pause.empty()) {
            bool reached = false;
            for (int i = 0; i < 3000 && !(reached = fs::exists(flag)); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(reached) << "the run never reached " << pause;
            if (reached && at_pause) at_pause(pid);
            std::remove(flag.c_str());
        }
        int st = 0;
        waitpid(pid, &st, 0);
        Run r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = stdout_to.empty() ? read_file(out) : "";
        r.err = read_file(err);
        return r;
    }

    // No temporary file is left, and every output under its own name is the whole file an
    // undisturbed run writes.
    static void expect_nothing_partial(const std::string &dir, const std::string &what)
    {
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".incomplete"), std::string::npos) << what << ": " << name;
        }
        for (const char *name : OUTPUTS) {
            if (!fs::exists(dir + "/" + name)) continue;
            EXPECT_TRUE(read_file(dir + "/" + name) == read_file(dir_->file("ref/") + name)) << what << ": " << name;
        }
    }

    // A run again in the same folder gives the undisturbed run's files.
    static void expect_rerun_identical(const std::string &dir, const std::vector<std::string> &a, const std::string &what)
    {
        ASSERT_EQ(run(dir, a).status, 0) << what;
        for (const char *name : OUTPUTS)
            EXPECT_TRUE(read_file(dir + "/" + name) == read_file(dir_->file("ref/") + name)) << what << ": " << name;
    }

    static std::string fresh(const std::string &name)
    {
        const std::string d = dir_->file(name);
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }

    static ScratchDir *dir_;
};

ScratchDir *Faults::dir_ = nullptr;

TEST_F(Faults, AFullDeviceStopsTheRunWithTheFileAndTheReason)
{
    const struct {
        const char *name;
        std::vector<std::string> extra;
        std::string stdout_to, message;
    } cases[] = {
        {"gene file", {"-ofile", "/dev/full"}, "", "Error: cannot write '/dev/full': No space left on device.\n"},
        {"single-variant file", {"-ofileC", "/dev/full"}, "", "Error: cannot write '/dev/full': No space left on device.\n"},
        {"score log", {"-snplog", "/dev/full"}, "", "Error: cannot write '/dev/full': No space left on device.\n"},
        {"warning log", {"-msglog", "/dev/full"}, "", "Error: cannot write '/dev/full': No space left on device.\n"},
        {"console", {}, "/dev/full", "Error: cannot write standard output: No space left on device.\n"},
    };
    for (const auto &c : cases) {
        const std::string d = fresh("full");
        const Run r = run(d, args("text", c.extra), "", {}, c.stdout_to);
        EXPECT_EQ(r.status, 1) << c.name;
        // Standard output is not a terminal here, so standard error carries the line too.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        if (c.stdout_to.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name;
        }
        EXPECT_EQ(r.out.find("Cannot create"), std::string::npos) << c.name;
        expect_nothing_partial(d, c.name);
        expect_rerun_identical(d, args("text"), c.name);
    }
}

// A file system that fills up part way through a stage: a small tmpfs, which only root can
// mount.
TEST_F(Faults, ADiskThatFillsUpLeavesNoPartialFile)
{
    const std::string d = fresh("tmpfs");
    if (std::system(("mount -t tmpfs -o size=48k kovra-faults " + d + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is left to /dev/full";
    const Run r = run(d, args("text"));
    const std::string listing = [&] {
        std::string s;
        for (const auto &e : fs::directory_iterator(d)) s += e.path().filename().string() + " ";
        return s;
    }();
    const bool partial_left = listing.find(".incomplete") != std::string::npos;
    bool complete = true;
    for (const char *name : OUTPUTS)
        if (fs::exists(d + "/" + name)) complete = complete && read_file(d + "/" + name) == read_file(dir_->file("ref/") + name);
    std::system(("umount " + d).c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device.\n"), std::string::npos) << r.err;
    EXPECT_FALSE(partial_left) << listing;
    EXPECT_TRUE(complete) << listing;
    expect_rerun_identical(d, args("text"), "after the tmpfs");
}

TEST_F(Faults, ASignalInEachStageStopsAtOnceAndRemovesTheUnfinishedFiles)
{
    const struct {
        const char *point;
        int sig;
        int status;
        const char *line;
    } cases[] = {
        {"loaded", SIGTERM, 143, "KOVRA was interrupted by SIGTERM; the output files it had not finished are removed.\n"},
        {"single", SIGTERM, 143, "KOVRA was interrupted by SIGTERM; the output files it had not finished are removed.\n"},
        {"gene", SIGTERM, 143, "KOVRA was interrupted by SIGTERM; the output files it had not finished are removed.\n"},
        {"gene", SIGINT, 130, "KOVRA was interrupted by SIGINT; the output files it had not finished are removed.\n"},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.point) + " " + std::to_string(c.sig);
        const std::string d = fresh("signal");
        const bool genes = std::string(c.point) == "gene";
        // An earlier run's gene file must not pass for this run's once the gene stage began.
        if (genes) std::ofstream(d + "/rare.out") << "GENE_ID\told\n";
        const Run r = run(d, args("text"), c.point, [&](pid_t pid) { kill(pid, c.sig); });
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << what << ": " << r.out;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << what << ": " << r.err;
        expect_nothing_partial(d, what);
        EXPECT_FALSE(fs::exists(d + "/rare.out")) << what;
        // Only what finished before the signal stands: the single-variant file in the gene stage.
        EXPECT_EQ(fs::exists(d + "/com.out"), genes) << what;
        EXPECT_FALSE(fs::exists(d + "/msg.log")) << what;
        expect_rerun_identical(d, args("text"), what);
    }
}

// The gene stage reads the genotype file again: a file changed once the loading pass is over
// stops the run before any gene row computed from it is kept.
TEST_F(Faults, AGenotypeFileChangedAfterLoadingStopsTheRun)
{
    auto flip_byte = [](const std::string &path, std::function<char(char)> to) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::streamoff at = static_cast<std::streamoff>(fs::file_size(path) / 2);
        f.seekg(at);
        char ch = 0;
        f.get(ch);
        f.seekp(at);
        f.put(to(ch));
    };
    auto replace = [](const std::string &path) {  // as mv does: same bytes, another file
        fs::copy_file(path, path + ".new");
        fs::rename(path + ".new", path);
    };
    auto rewrite = [](const std::string &path) {  // as cp does: the same file, written again
        const std::string text = read_file(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    auto digit = [](char c) { return c == '0' ? '1' : c == '1' ? '0' : c; };
    const struct {
        const char *format, *file, *how;
        std::function<void(const std::string &)> change;
        std::string message;
    } cases[] = {
        {"text", "geno.txt", "edited in place", [&](const std::string &p) { flip_byte(p, digit); },
         "Error: genotype file '" + data("geno.txt") + "' line "},
        {"text", "geno.txt", "replaced", replace, "Error: genotype file '" + data("geno.txt") + "' line "},
        {"text", "geno.txt", "rewritten", rewrite, "Error: genotype file '" + data("geno.txt") + "' line "},
        {"vcf", "geno.vcf.gz", "replaced", replace, "Error: VCF file '" + data("geno.vcf.gz") + "' record "},
        {"plink", "geno.bed", "edited in place", [&](const std::string &p) { flip_byte(p, [](char c) { return static_cast<char>(c ^ 0x0f); }); },
         "Error: PLINK file '" + data("geno.bed") + "' variant "},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.format) + " " + c.how;
        const std::string path = data(c.file), saved = read_file(path);
        const std::string d = fresh("changed");
        const Run r = run(d, args(c.format), "loaded", [&](pid_t) { c.change(path); });
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << what << ": " << r.out;
        EXPECT_NE(r.err.find(": the file changed after it was loaded.\n"), std::string::npos) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(d + "/rare.out")) << what;
        expect_nothing_partial(d, what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
        expect_rerun_identical(d, args(c.format), what);
    }
}

TEST_F(Faults, AnAllocationBeyondTheLimitStopsWithTheStepAndTheLimit)
{
    // Room to start, not for the resampling of the tests.
    const std::vector<std::string> a = args("text", {"-resample", "1000"});
    const std::string d = fresh("memory");
    const Run r = run(d, a, "", {}, "", rlim_t{40} << 20);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Error: out of memory while "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the process may use 40 MB of address space (ulimit -v). "), std::string::npos) << r.err;
    for (const auto &e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".incomplete"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(d + "/rare.out"));
    // Without the limit, the same folder gets the files of a run elsewhere.
    const std::string clean = fresh("memory-clean");
    ASSERT_EQ(run(clean, a).status, 0);
    ASSERT_EQ(run(d, a).status, 0);
    for (const char *name : OUTPUTS)
        EXPECT_TRUE(read_file(d + "/" + name) == read_file(clean + "/" + name)) << name;
}

} // namespace
