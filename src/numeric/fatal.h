// Fatal exits of the program, as an exception that main turns into output and status 1.
//
// Kernels never call exit(): a routine that must end the run throws FatalExit, and main
// writes `text` to the named stream (and the stop message when `stop_message` is set)
// before returning status 1. Tests catch the exception instead of losing the process.
#pragma once

#include <string>

struct FatalExit {
    std::string text;       // written verbatim by main, may be empty
    bool to_stderr = false; // the matrix toolkit's report goes to standard error
    bool stop_message = false; // print the run-control stop message after `text`
};

// Matrix toolkit report: three lines on standard error, status 1, no stop message.
[[noreturn]] void nrerror(const char *error_text);
