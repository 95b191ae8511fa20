/*
 * Prints warnings to standard output and, while a log is open, copies each one to a single log
 * stream shared by these functions.
 */
#include "warnings.h"

#include <cstdarg>
#include <cstdio>

#include "kill.h"
#include "progress.h"

static FILE *warning_log = nullptr;

void open_warning_log(const std::string &path)
{
    warning_log = std::fopen(path.c_str(), "w");
    if (!warning_log) {
        std::printf("Error: Cannot create warning message log '%s'.\n", path.c_str());
        kill_KOVRA();
    }
}

void close_warning_log()
{
    if (warning_log) std::fclose(warning_log);
    warning_log = nullptr;
}

long long warning_log_size()
{
    // Flushing first makes the returned position match what has been handed to the file; -1 means
    // no open log or a failed flush.
    if (!warning_log || std::fflush(warning_log) != 0) return -1;
    return ftello(warning_log);
}

void warn(const char *fmt, ...)
{
    progress_clear();
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    if (warning_log) {
        // vprintf has used up ap, so the arguments must be started again for the second pass.
        va_start(ap, fmt);
        std::vfprintf(warning_log, fmt, ap);
        va_end(ap);
    }
}
