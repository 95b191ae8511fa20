// What one gene prints and writes, kept in order until the gene is done: console lines,
// warnings (console and warning log) and blocks appended to the score logs and the result
// file. Genes can then be computed apart from where their output goes, in gene order.
#pragma once

#include <string>
#include <vector>

class GeneReport {
public:
    // Console only.
    void print(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Console, and the warning log when it is open.
    void warn(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // A block appended to `path`, which must outlive the report's flush (the run's output
    // paths do); when that fails, `cannot_fmt` (a printf format of the path) is printed and
    // the run stops.
    void append(const std::string &path, std::string text, const char *cannot_fmt);

    // Stops the run with this message (its text carries its newline) once the gene's earlier
    // output is out.
    void stop(std::string text);

    // Carries out everything in the order it was asked for, and empties the report.
    void flush();

private:
    enum class Kind { console, warning, file, stop };
    struct Event {
        Kind kind;
        std::string text;
        const std::string *path;
        const char *cannot_fmt;
    };
    // Adds an event, with room for a gene's usual few at the first one.
    void add(Kind kind, std::string text, const std::string *path, const char *cannot_fmt);
    std::vector<Event> events_;
};
