#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "kill.h"
#include "numeric/vformat.h"

// Standard error shows the same bytes as standard output when both are one terminal or
// one file (2>&1): the error line is then written once.
bool stderr_shows_console()
{
    if (isatty(STDOUT_FILENO) == 1) return true;
    struct stat o, e;
    return fstat(STDOUT_FILENO, &o) == 0 && fstat(STDERR_FILENO, &e) == 0 && o.st_dev == e.st_dev &&
           o.st_ino == e.st_ino && S_ISREG(o.st_mode);
}

void echo_error_to_stderr(const std::string &text)
{
    if (stderr_shows_console()) return;
    // The loading line's "fail" and the blank lines before a message belong to the console.
    size_t from = 0;
    while (from < text.size() && text[from] == '\n') from++;
    if (text.compare(from, 5, "fail\n") == 0) from += 5;
    std::fflush(stdout);
    std::fputs(text.c_str() + from, stderr);
    std::fflush(stderr);
}

void stop_run(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    echo_error_to_stderr(text);
    kill_KOVRA();
}

void stop_runf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    stop_run(text);
}

// The reason of the last failed write: fflush sets errno again while the fault lasts. The
// console cannot carry the message, so standard error always does.
[[noreturn]] static void stop_on_console_fault(int err)
{
    const std::string text = std::string("Error: cannot write standard output: ") + std::strerror(err ? err : EIO) + ".\n";
    std::clearerr(stdout);
    std::fputs(text.c_str(), stdout);
    std::fputs(text.c_str(), stderr);
    kill_KOVRA();
}

void check_console()
{
    if (!std::ferror(stdout)) return;
    errno = 0;
    std::fflush(stdout);
    stop_on_console_fault(errno);
}

void flush_console()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) stop_on_console_fault(errno);
}
