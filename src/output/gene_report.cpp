/*
 * Queues a gene's console lines, warnings, file blocks and a possible stop in the order they
 * arise, and writes nothing until flush() replays them in that order.
 */
#include "gene_report.h"

#include <cstdarg>
#include <cstdio>

#include "console.h"
#include "numeric/error.h"
#include "numeric/vformat.h"
#include "progress.h"
#include "text_file.h"
#include "warnings.h"

void GeneReport::print(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    add(Kind::console, vformat(fmt, ap), nullptr, nullptr);
    va_end(ap);
}

void GeneReport::warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    add(Kind::warning, vformat(fmt, ap), nullptr, nullptr);
    va_end(ap);
}

// Only the address of path is queued, so the string must still exist when flush() runs.
void GeneReport::append(const std::string &path, std::string text, const char *cannot_fmt)
{
    add(Kind::file, std::move(text), &path, cannot_fmt);
}

void GeneReport::stop(std::string text) { add(Kind::stop, std::move(text), nullptr, nullptr); }

void GeneReport::add(Kind kind, std::string text, const std::string *path, const char *cannot_fmt)
{
    // A gene usually queues its score log blocks, a console line and its row.
    constexpr size_t USUAL_EVENTS = 4;
    if (events_.capacity() == 0) events_.reserve(USUAL_EVENTS);
    events_.push_back({kind, std::move(text), path, cannot_fmt});
}

void GeneReport::flush()
{
    if (!events_.empty()) progress_clear();
    for (const Event &e : events_) {
        switch (e.kind) {
        case Kind::console: std::fputs(e.text.c_str(), stdout); break;
        // Passing the text through %s keeps a percent sign in the formatted message from being
        // read as a format again.
        case Kind::warning: ::warn("%s", e.text.c_str()); break;
        case Kind::file: write_text_or_stop(*e.path, e.text, true, e.cannot_fmt); break;
        case Kind::stop:
        {
            // The copy is needed because e lives in the queue cleared next; later events are
            // dropped, since kill_KOVRA does not return.
            const std::string text = e.text;
            events_.clear();
            kill_KOVRA(text);
        }
        }
    }
    events_.clear();
    // Checked once after the whole replay, so a failed console write stops the run here.
    check_console();
}
