/*
 * Builds a kovra::Error for each kind of stop and throws it. The other routines only prepare the
 * text and flags, and all leave through the first overload.
 */
#include "error.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "vformat.h"

void kill_KOVRA(kovra::Error e) { throw std::move(e); }

void kill_KOVRA(std::string text) { kill_KOVRA(kovra::Error{std::move(text)}); }

void kill_KOVRAf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    // va_end has to come before this call, which leaves by throwing and never returns here.
    kill_KOVRA(std::move(text));
}

void kill_KOVRA_console_only(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    kill_KOVRA(kovra::Error{std::move(text), kovra::ErrorOut::console_only});
}

void nrerror(const char *error_text, kovra::ErrorKind kind)
{
    kill_KOVRA(kovra::Error{std::string("Numerical Recipes run-time error...\n") + error_text +
                                "\n...now exiting to system...\n",
                            kovra::ErrorOut::error_stream, false, 1, kind});
}
