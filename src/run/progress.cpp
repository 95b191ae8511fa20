/*
 * Shows a stage's count, rate and time left on standard error. The constructor, step and the
 * destructor call draw, which builds the whole line afresh from the current count and the start
 * time. The file-wide flag line_shown links draw to progress_clear, which erases a line still
 * standing on the terminal.
 */
#include "progress.h"

#include <cstdio>
#include <exception>

#include <unistd.h>

// A line is on the terminal and has not been ended or erased.
static bool line_shown = false;

void progress_clear()
{
    if (!line_shown) return;
    std::fputs("\r\033[K", stderr);
    line_shown = false;
}

std::string duration_text(double seconds)
{
    // Rounding comes before the form is chosen, so 59.6 becomes 60 and prints as "1m00s" rather
    // than "60s".
    const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char buf[64];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

Progress::Progress(const char *stage, long total, const char *unit, bool forced)
    : stage_(stage), unit_(unit), total_(total), terminal_(isatty(STDERR_FILENO) == 1),
      start_(Clock::now()), last_(start_)
{
    on_ = forced || terminal_;
    if (on_) draw();
}

Progress::~Progress()
{
    if (!on_) return;
    // While an exception unwinds, done_ keeps the last count given to step.
    if (std::uncaught_exceptions() == 0) done_ = total_;  // the loop ran to its end
    draw();
    if (terminal_) std::fputc('\n', stderr);
    line_shown = false;
}

void Progress::step(long done)
{
    done_ = done;
    if (!on_) return;
    const auto now = Clock::now();
    if (now - last_ < (terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10000))) return;
    last_ = now;
    draw();
}

void Progress::draw()
{
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string line = stage_ + ": " + std::to_string(done_) + " of " + std::to_string(total_) + " " + unit_;
    if (total_ > 0) line += " (" + std::to_string(100 * done_ / total_) + "%)";
    // Both guards keep the rate above zero for the division below: 300 of 1200 after 60 s gives
    // 5/s, and 900 / 5 leaves "3m00s".
    if (elapsed > 0 && done_ > 0) {
        const double rate = done_ / elapsed;
        char buf[64];
        std::snprintf(buf, sizeof buf, rate >= 100 ? ", %.0f/s" : ", %.3g/s", rate);
        line += buf;
        if (done_ < total_) line += ", " + duration_text((total_ - done_) / rate) + " left";
    }
    line += ", " + duration_text(elapsed) + " spent";
    std::fflush(stdout);  // console text so far comes first
    if (terminal_) {
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        line_shown = true;
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}
