// How far a stage is, on one line of standard error: updated in place on a terminal, or a
// line every ten seconds when -progress sends it elsewhere. Nothing is shown when standard
// error is not a terminal and -progress was not given.
#pragma once

#include <chrono>
#include <string>

class Progress {
public:
    // What the count is: items of `unit` ("genes"), or bytes of a file read by a loading step
    // (shown as sizes, "12.5 MB"). A file's line, when standard output is the same terminal,
    // stands after the console text of its step ("GENOTYPE..........") and goes at its end.
    enum class Kind { items, file_bytes };

    Progress(const char *stage, long total, const char *unit, bool forced, Kind kind = Kind::items);
    ~Progress();  // finish(), complete unless a stop unwinds
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    bool shown() const { return on_; }
    // `done` of the total are finished; cheap enough to call on every item.
    void step(long done);
    // Text after the counts, such as the resampling step of a batch, which then stands in for
    // the time left ("" for none).
    void note(const std::string &text);
    // Shows the last count (the total when `complete`) and ends the line; once.
    void finish(bool complete);

private:
    using Clock = std::chrono::steady_clock;
    void draw_if_due();
    void draw();

    std::string stage_, unit_, note_;
    long total_, done_ = 0;
    bool on_, terminal_, inline_ = false, finished_ = false;
    Kind kind_;
    Clock::time_point start_, last_;
};

// Erases a progress line standing on the terminal, so console text does not land beside it.
void progress_clear();

// "1h02m", "3m05s", "12s".
std::string duration_text(double seconds);
// "512 B", "12.5 kB", "3.4 MB", "1.25 GB" (powers of 1000).
std::string size_text(double bytes);
