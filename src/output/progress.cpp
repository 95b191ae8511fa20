/*
 * Draws a stage's count on standard error. The constructor decides once whether and how to show
 * it; step and note store new values and redraw through one time limit, and finish, called
 * directly or by the destructor, draws the last state past that limit. A file-wide flag records a
 * line left standing on the terminal, so that progress_clear can erase it before other text is
 * printed.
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
    // Rounds to whole seconds before the form is chosen, so 59.6 gives "1m00s" and not "60s"; 3725
    // gives "1h02m".
    const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char buf[64];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

std::string size_text(double bytes)
{
    char buf[64];
    if (bytes < 1e3) std::snprintf(buf, sizeof buf, "%.0f B", bytes);
    else if (bytes < 1e6) std::snprintf(buf, sizeof buf, "%.1f kB", bytes / 1e3);
    else if (bytes < 1e9) std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
    else std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1e9);
    return buf;
}

Progress::Progress(const char *stage, long total, const char *unit, bool forced, Kind kind)
    : stage_(stage), unit_(unit), total_(total), terminal_(isatty(STDERR_FILENO) == 1), kind_(kind),
      start_(Clock::now()), last_(start_)
{
    on_ = forced || terminal_;
    if (!on_) return;
    if (terminal_ && kind_ == Kind::file_bytes && isatty(STDOUT_FILENO) == 1) {
        // Saves the cursor after the console text, where every draw starts again.
        inline_ = true;
        // Flushed before the cursor is saved, else console text still buffered would come out
        // after the saved place and be overwritten.
        std::fflush(stdout);
        std::fputs("\0337", stderr);
    }
    draw();
}

// An exception passing through leaves the count where it stood instead of moving it to the total.
Progress::~Progress() { finish(std::uncaught_exceptions() == 0); }

void Progress::finish(bool complete)
{
    if (finished_) return;
    finished_ = true;
    if (!on_) return;
    if (complete) done_ = total_;
    note_.clear();
    if (inline_) {
        std::fputs("\0338\033[K", stderr);  // the console text goes on where it stood
        std::fflush(stderr);
        return;
    }
    draw();
    if (terminal_) std::fputc('\n', stderr);
    line_shown = false;
}

void Progress::step(long done)
{
    done_ = done;
    if (on_) draw_if_due();
}

void Progress::note(const std::string &text)
{
    if (!on_ || text == note_) return;
    note_ = text;
    draw_if_due();
}

void Progress::draw_if_due()
{
    const auto now = Clock::now();
    // Counted from the last draw let through here, or from the start: at most four redraws a
    // second on a terminal, one per ten seconds elsewhere. A value that comes too early stays
    // stored and shows at a later draw.
    if (now - last_ < (terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10000))) return;
    last_ = now;
    draw();
}

void Progress::draw()
{
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const bool bytes = kind_ == Kind::file_bytes;
    auto amount = [&](double n) { return bytes ? size_text(n) : std::to_string(static_cast<long>(n)); };
    std::string line = inline_ ? "" : stage_ + ": ";
    line += amount(static_cast<double>(done_)) + " of " + amount(static_cast<double>(total_));
    if (!bytes) line += " " + unit_;
    // Integer division rounds down, so 199 of 200 shows 99%; the test keeps a total of zero out of
    // the divisor.
    if (total_ > 0) line += " (" + std::to_string(100 * done_ / total_) + "%)";
    // A count above zero keeps the rate above zero, which the time left is divided by: 50 of 200
    // after 10 s is 5/s, so 30s are left.
    if (elapsed > 0 && done_ > 0) {
        const double rate = done_ / elapsed;
        char buf[64];
        if (bytes) std::snprintf(buf, sizeof buf, ", %s/s", size_text(rate).c_str());
        else std::snprintf(buf, sizeof buf, rate >= 100 ? ", %.0f/s" : ", %.3g/s", rate);
        line += buf;
        // While a note tells of a long step within the count, the count's pace says nothing.
        if (done_ < total_ && note_.empty()) line += ", " + duration_text((total_ - done_) / rate) + " left";
    }
    line += ", " + duration_text(elapsed) + " spent";
    if (!note_.empty()) line += "; " + note_;
    std::fflush(stdout);  // console text so far comes first
    if (inline_) {
        std::fprintf(stderr, "\0338%s\033[K", line.c_str());
    } else if (terminal_) {
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        line_shown = true;
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}
