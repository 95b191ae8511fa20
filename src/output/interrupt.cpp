#include "interrupt.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "console.h"
#include "result_files.h"

namespace {

// Made before any signal can come: the handler only writes these bytes.
char int_line[128], term_line[128];
bool to_stderr = false;

void write_line(int fd, const char *text)
{
    for (size_t n = std::strlen(text); n > 0;) {
        const ssize_t k = ::write(fd, text, n);
        if (k <= 0) return;
        text += k;
        n -= static_cast<size_t>(k);
    }
}

extern "C" void on_signal(int sig)
{
    discard_outputs_from_signal();
    const char *line = sig == SIGINT ? int_line : term_line;
    write_line(STDOUT_FILENO, line);
    if (to_stderr) write_line(STDERR_FILENO, line + 1);  // without the console's blank line
    _exit(128 + sig);
}

} // namespace

void stop_on_signals()
{
    const char *text = "\nKOVRA was interrupted by %s; the output files it had not finished are removed.\n";
    std::snprintf(int_line, sizeof int_line, text, "SIGINT");
    std::snprintf(term_line, sizeof term_line, text, "SIGTERM");
    // As for error lines: standard error too, unless it shows standard output already.
    to_stderr = !stderr_shows_console();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
