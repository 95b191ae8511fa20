/*
 * Formats in two passes: one measures, the next writes.
 */
#include "vformat.h"

#include <cstdio>

std::string vformat(const char *fmt, va_list ap)
{
    va_list copy;
    // Measuring uses up a va_list, so ap is kept for writing.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
    return s;
}
