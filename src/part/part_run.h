// A run that is one part of a sharded run (-chunk K/N) leaves a manifest beside its outputs
// for kovra-merge. Without -chunk every call here does nothing and writes nothing.
#pragma once

#include "cli/config.h"
#include "part/manifest.h"

class PartRecorder {
public:
    // Notes where the console stands (standard output, when it is a file).
    void console_mark(const RunConfig &cfg, ConsoleMark mark);
    // Checks that every output is a relative path inside the folder of the run, then writes
    // the manifest without its completion mark, so that an earlier part's manifest in the
    // folder no longer counts. Stops the run on a problem.
    void begin(const RunConfig &cfg, int argc, const char *const *argv);
    // The single-variant stage is over: where the warning log splits.
    void stage_split(const RunConfig &cfg);
    // Rewrites the manifest with the outputs' sizes and the completion mark.
    void finish(const RunConfig &cfg);

private:
    PartManifest m_;
    long long console_begin_ = -1;
};
