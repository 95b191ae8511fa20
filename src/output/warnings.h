// Warnings: one line on standard output and, when the warning log is open, the same line there.
#pragma once

#include <string>

// Creates the warning log (stops the run when it cannot be created).
void open_warning_log(const std::string &path);
void close_warning_log();
// Bytes written to the warning log so far; -1 when it is not open.
long long warning_log_size();

// Writes one formatted warning line (the format carries its own newline).
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
