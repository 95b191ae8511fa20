// printf-style formatting into a std::string, for messages built before they are written.
#pragma once

#include <cstdarg>
#include <string>

// The text that vprintf(fmt, ap) would print; ap is consumed as by vprintf.
std::string vformat(const char *fmt, va_list ap);
