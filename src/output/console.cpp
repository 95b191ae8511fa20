#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "numeric/error.h"

// Standard error shows the same bytes as standard output when both are one terminal or
// one file (2>&1): the error line is then written once.
bool stderr_shows_console()
{
    if (isatty(STDOUT_FILENO) == 1) return true;
    struct stat o, e;
    return fstat(STDOUT_FILENO, &o) == 0 && fstat(STDERR_FILENO, &e) == 0 && o.st_dev == e.st_dev &&
           o.st_ino == e.st_ino && S_ISREG(o.st_mode);
}

// Copies the error lines of `text` to standard error when standard output is not the same
// terminal or file: a user whose console is lost still sees why the run stopped.
static void echo_error_to_stderr(const std::string &text)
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

void print_error(const kovra::Error &e)
{
    switch (e.out) {
    case kovra::ErrorOut::console:
        std::fputs(e.text.c_str(), stdout);
        if (!e.text.empty()) echo_error_to_stderr(e.text);
        break;
    case kovra::ErrorOut::console_only:
        std::fputs(e.text.c_str(), stdout);
        break;
    case kovra::ErrorOut::both:
        std::fputs(e.text.c_str(), stdout);
        std::fputs(e.text.c_str(), stderr);
        break;
    case kovra::ErrorOut::error_stream:
        std::fflush(stdout);
        std::fputs(e.text.c_str(), stderr);
        break;
    }
    if (e.stop_message) std::fputs(STOP_MESSAGE, stdout);
    std::fflush(stdout);
}

// The reason of the last failed write: fflush sets errno again while the fault lasts. The
// console cannot carry the message, so standard error always does.
[[noreturn]] static void stop_on_console_fault(int err)
{
    std::clearerr(stdout);
    kill_KOVRA({std::string("Error: cannot write standard output: ") + std::strerror(err ? err : EIO) + ".\n",
                kovra::ErrorOut::both});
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
