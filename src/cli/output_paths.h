// Guards the input files against the run's own output: checked before any file is created.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "part/manifest.h"

// The temporary name under which an output is written until it is whole (see
// output/result_files.h).
std::string incomplete_name(const std::string &path);

// The name of an output under the -out prefix: "run1" and "rare.out" give "run1.rare.out";
// a prefix ending in '/' names a folder ("res/" gives "res/rare.out").
std::string prefixed(const std::string &prefix, const std::string &name);

// The files a run may write, in the order a part's manifest lists them: the option that
// names each, the member of the configuration that holds its name, how kovra-merge joins
// the parts' copies, and whether a run of that configuration writes it.
struct OutputFile {
    const char *option;
    std::string RunConfig::*path;
    OutputKind kind;
    bool (*written)(const RunConfig &);
};
extern const std::vector<OutputFile> OUTPUT_FILES;

// How the parts of the output named by `option` join.
OutputKind output_kind(const char *option);

// With -out, renames every output whose own option is not among the words `given`.
void prefix_outputs(RunConfig &cfg, const std::vector<std::string> &given);

// A file of the run with the option that names it.
struct RunFile {
    std::string path;
    const char *option;  // "-pfile", "-ofile", ...
    const char *role;    // "phenotype file", "output file", ...
};

// The input files this run reads or the command line names, and the files it will create.
std::vector<RunFile> run_inputs(const RunConfig &cfg);
std::vector<RunFile> run_outputs(const RunConfig &cfg);

// True when a and b name the same file: the same device and inode when both exist, else the
// same absolute path once symbolic links (dangling ones too) are resolved.
bool same_file(const std::string &a, const std::string &b);

// The one-line message for the first output that is an input or an earlier output, or ""
// when there is none. An output that exists and is not a regular file (/dev/null, a pipe)
// is never compared: writing to it destroys nothing.
std::string output_clash(const std::vector<RunFile> &inputs, const std::vector<RunFile> &outputs);

// Stops the run with that message when there is a clash.
void check_output_paths(const RunConfig &cfg);
