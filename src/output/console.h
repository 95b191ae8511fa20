// Standard output as the run's console: a failed write stops the run instead of passing
// unnoticed.
#pragma once

#include "numeric/error.h"

// Printed after the text of an error that stops the run.
inline constexpr const char *STOP_MESSAGE = "\nKOVRA was stopped due to error(s) listed above.\n\n";

// Whether standard error shows what standard output prints: the same terminal, or the same
// file (2>&1). A line meant for both is then written once.
bool stderr_shows_console();

// Stops the run with "Error: cannot write standard output: <reason>." when a write to
// standard output has failed since the start (ferror; no system call).
void check_console();

// Flushes standard output, then check_console().
void flush_console();

// Writes an error that stopped the run where its ErrorOut says, then the stop message when
// it has one, and flushes standard output. The program's main alone calls it.
void print_error(const kovra::Error &e);
