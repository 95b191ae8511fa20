/*
 * Writes a whole string to a file in one open, write and close, and either reports a failure or
 * ends the run on it.
 */
#include "text_file.h"

#include <cstdio>

#include "kill.h"

bool write_text_file(const std::string &path, const std::string &text, bool append)
{
    FILE *f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; its flush can be
    // what reveals a full disk.
    return std::fclose(f) == 0 && written;
}

void write_text_or_stop(const std::string &path, const std::string &text, bool append, const char *cannot_fmt)
{
    if (write_text_file(path, text, append)) return;
    std::printf(cannot_fmt, path.c_str());
    kill_KOVRA();
}
