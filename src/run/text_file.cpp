#include "text_file.h"

#include <cstdio>

bool write_text_file(const std::string &path, const std::string &text, bool append)
{
    FILE *f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}
