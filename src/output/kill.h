// The one fatal-exit routine of the program: the caller prints its own message first, or
// hands it to stop_run, which prints it where it will be seen.
#pragma once

#include <string>

#include "numeric/fatal.h"

// Ends the run with status 1 after the stop message (main writes it when it catches this).
[[noreturn]] inline void kill_KOVRA()
{
    throw FatalExit{"", false, true};
}

// Prints the error text on standard output and, when standard output is not the terminal
// (a file, a pipe, a full disk), its error lines on standard error too, then ends the run.
[[noreturn]] void stop_run(const std::string &text);
[[noreturn]] void stop_runf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Copies the error lines of `text` to standard error when standard output is not the same
// terminal or file: a user whose console is lost still sees why the run stopped.
void echo_error_to_stderr(const std::string &text);
