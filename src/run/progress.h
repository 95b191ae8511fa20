// How far a stage is, on one line of standard error: updated in place on a terminal, or a
// line every ten seconds when -progress sends it elsewhere. Nothing is shown when standard
// error is not a terminal and -progress was not given.
#pragma once

#include <chrono>
#include <string>

class Progress {
public:
    // `unit` names what `total` counts ("genes").
    Progress(const char *stage, long total, const char *unit, bool forced);
    ~Progress();  // shows the last count (all, unless a stop unwinds) and ends the line
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // `done` of the total are finished; cheap enough to call on every item.
    void step(long done);

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::string stage_, unit_;
    long total_, done_ = 0;
    bool on_, terminal_;
    Clock::time_point start_, last_;
};

// Erases a progress line standing on the terminal, so console text does not land beside it.
void progress_clear();

// "1h02m", "3m05s", "12s".
std::string duration_text(double seconds);
