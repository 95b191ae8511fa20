// Result and log files are created once and then reopened for appending for every row or
// block, so that each row is complete on disk as soon as it is written.
#pragma once

#include <string>

// Writes text to path, from empty (append = false) or at its end. False when the file cannot
// be opened or fully written; the caller prints its own message.
bool write_text_file(const std::string &path, const std::string &text, bool append);

// write_text_file that, when it fails, writes `cannot_fmt` (a printf format taking the path,
// with its newline) and stops the run.
void write_text_or_stop(const std::string &path, const std::string &text, bool append, const char *cannot_fmt)
    __attribute__((format(printf, 4, 0)));
