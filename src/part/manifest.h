// The manifest a part writes beside its outputs: what kovra-merge checks before it joins the
// parts (same command line, same input files, every part there and finished) and where each
// output splits. A part rewrites it from the start of its run, and marks it complete last.
#pragma once

#include <string>
#include <vector>

#include "chunk.h"

inline constexpr const char *MANIFEST_NAME = "kovra-part.txt";

// An input file as the part saw it: a changed file changes its size or time.
struct PartInput {
    std::string path;
    long long size = -1;
    long long mtime_ns = -1;
    bool operator==(const PartInput &) const = default;
};

// How the parts of an output join: a table keeps the first part's header line once; score
// logs follow each other; the warning log holds the single-variant warnings before `split`
// and the gene warnings after it, and the merge keeps the stages apart.
enum class OutputKind { table, blocks, warnings };

struct PartOutput {
    OutputKind kind = OutputKind::blocks;
    std::string path;  // relative to the folder of the run
    long long size = -1;   // at the end of the run
    long long split = -1;  // warnings: size when the single-variant stage ended
    std::string checksum = "-";  // of its bytes at the end of the run (checksum.h); "-" before
};

// Byte offsets of the console (standard output, when it is a file) at the run's start,
// after the START lines, between the stages, before the END lines and at the end; -1 when
// standard output could not be told.
enum ConsoleMark { CONSOLE_BEGIN, CONSOLE_START, CONSOLE_SPLIT, CONSOLE_TAIL, CONSOLE_END, CONSOLE_MARKS };

struct PartManifest {
    Chunk chunk;
    std::vector<std::string> command;  // the arguments without -chunk and its value
    std::vector<PartInput> inputs;
    std::vector<PartOutput> outputs;
    long long console[CONSOLE_MARKS] = {-1, -1, -1, -1, -1};
    bool complete = false;
};

std::string format_manifest(const PartManifest &m);

// False with a reason ("line 3: ...") when the text is not a manifest.
bool parse_manifest(const std::string &text, PartManifest &out, std::string &why);

// True when a relative path stays inside its folder: not empty, not absolute, no ".." part.
bool inside_folder(const std::string &path);
