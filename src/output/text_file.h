// Result and log files: written under a temporary name while their stage runs and renamed
// when it is over (see result_files.h); every write is checked.
#pragma once

#include <string>

// Writes text to path, from empty (append = false: the output begins anew under its
// temporary name) or at its end. When the file cannot be created the run stops with
// `cannot_fmt` (a printf format taking the path, with its newline); when a write fails, with
// the file and the system's reason.
void write_text_or_stop(const std::string &path, const std::string &text, bool append, const char *cannot_fmt)
    __attribute__((format(printf, 4, 0)));
