/*
 * Runs the program through a shell and hands back its two streams and exit status, with file
 * helpers for the folder it runs in. Standard output comes through a pipe, while standard error
 * goes to a temporary file in that folder, read once the process has ended. Outputs can then be
 * compared byte for byte with stored files, after clock texts are masked.
 */
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string &tag)
{
    std::string tmpl = (fs::temp_directory_path() / ("kovra-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

void ScratchDir::write(const std::string &name, const std::string &text) const
{
    std::ofstream f(file(name), std::ios::binary);
    f << text;
}

std::string ScratchDir::read(const std::string &name) const { return read_file(file(name)); }

bool ScratchDir::exists(const std::string &name) const { return fs::exists(file(name)); }

std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as "", the same as an empty one.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

CliResult run_cli(const std::vector<std::string> &args, const std::string &dir)
{
    std::string errfile = dir + "/.stderr";
    std::string cmd = "cd " + quote(dir) + " && " + quote(KOVRA_BIN);
    for (const auto &a : args) cmd += " " + quote(a);
    // The shell opens this file after the cd, so dir must be an absolute path.
    cmd += " 2>" + quote(errfile);
    CliResult r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // -1 also results when popen fails, from the default in CliResult.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read_file(errfile);
    std::remove(errfile.c_str());
    return r;
}

std::string mask_clock(const std::string &text)
{
    static const std::regex clock("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    return std::regex_replace(text, clock, "<clock>");
}

void expect_matches_file(const std::string &actual, const std::string &expected_path)
{
    std::string expected = read_file(expected_path);
    const char *regen = std::getenv("KOVRA_REGEN");
    if (regen && std::string(regen) == "1") {
        // Never green by itself: the new file has to be reviewed and the test run again.
        std::ofstream(expected_path, std::ios::binary) << actual;
        ADD_FAILURE() << expected_path << (actual == expected ? " unchanged" : " rewritten")
                      << " by KOVRA_REGEN=1; review the diff and run again without it";
        return;
    }
    if (actual != expected) {
        std::ofstream(expected_path + ".new", std::ios::binary) << actual;
        ADD_FAILURE() << "output differs from " << expected_path << " (new output written beside it)";
    }
}
