// Running the kovra binary from tests: a scratch folder, the captured streams, the status.
#pragma once

#include <string>
#include <vector>

struct CliResult {
    std::string out, err;
    int status = -1;
};

// A fresh empty folder under the system's temporary directory, removed by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &tag);
    ~ScratchDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void write(const std::string &name, const std::string &text) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::string path_;
};

// Runs the program with `args` inside `dir`.
CliResult run_cli(const std::vector<std::string> &args, const std::string &dir);

// Replaces every clock text ("Tue Dec 15 12:23:36 2026") by "<clock>".
std::string mask_clock(const std::string &text);

// Compares `actual` with the expected file; a mismatch writes `<file>.new` beside it. With
// KOVRA_REGEN=1 in the environment the expected file is rewritten instead, and the check
// fails all the same, so that a regenerating run never passes.
void expect_matches_file(const std::string &actual, const std::string &expected_path);

std::string read_file(const std::string &path);
