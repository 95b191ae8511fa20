/*
 * Sends each warning to the console and to the log whose path is kept here, an empty path meaning
 * closed.
 */
#include "warnings.h"

#include <cstdarg>
#include <cstdio>

#include "console.h"
#include "numeric/vformat.h"
#include "progress.h"
#include "result_files.h"

static const char *const WARNING_LOG_CANNOT = "Error: Cannot create warning message log '%s'.\n";
static std::string warning_log;  // empty when it is not open

void open_warning_log(const std::string &path)
{
    begin_output(path, WARNING_LOG_CANNOT);
    // Set after begin_output, so a failed creation leaves the log marked closed.
    warning_log = path;
}

void close_warning_log()
{
    if (warning_log.empty()) return;
    finish_output(warning_log);
    warning_log.clear();
}

long long warning_log_size() { return warning_log.empty() ? -1 : output_size(warning_log); }

void warn(const char *fmt, ...)
{
    progress_clear();
    va_list ap;
    va_start(ap, fmt);
    // Formatted once, so the console and the log get the same text.
    const std::string line = vformat(fmt, ap);
    va_end(ap);
    std::fputs(line.c_str(), stdout);
    check_console();
    if (!warning_log.empty()) write_output(warning_log, line, WARNING_LOG_CANNOT);
}
