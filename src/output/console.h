// Standard output as the run's console: a failed write stops the run instead of passing
// unnoticed.
#pragma once

// Whether standard error shows what standard output prints: the same terminal, or the same
// file (2>&1). A line meant for both is then written once.
bool stderr_shows_console();

// Stops the run with "Error: cannot write standard output: <reason>." when a write to
// standard output has failed since the start (ferror; no system call).
void check_console();

// Flushes standard output, then check_console().
void flush_console();
