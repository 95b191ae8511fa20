// Result files and logs are complete or clearly not: a stage writes each of its files under
// the temporary name NAME.incomplete, in the same folder, and renames it to NAME once the
// stage is over (rename is atomic). A run that stops on an error or on SIGINT/SIGTERM removes
// its temporary files; one killed outright leaves them under the temporary name. Every write
// is checked where it happens: a failure stops the run with the file and the system's reason.
#pragma once

#include <string>

// Begins the output `path`: a file of that name from an earlier run is removed, and what is
// written goes to its temporary name until finish_output. An output that exists and is not a
// regular file (/dev/null, a pipe) is written in place; a symbolic link keeps pointing to
// the file it names. When the file cannot be created the run stops with `cannot_fmt` (a
// printf format of the path, with its newline).
void begin_output(const std::string &path, const char *cannot_fmt) __attribute__((format(printf, 2, 0)));

// Appends text to an output begun; stops the run with "Error: cannot write 'PATH': reason."
// when the system refuses it. An output not begun is opened for appending, written and
// closed, as every file was before this module; `cannot_fmt` then names a file that cannot
// be opened.
void write_output(const std::string &path, const std::string &text, const char *cannot_fmt)
    __attribute__((format(printf, 3, 0)));

// Bytes written to an output begun; -1 when it is not open.
long long output_size(const std::string &path);

// Closes the output and gives it its name; a failing close or rename stops the run.
void finish_output(const std::string &path);

// Closes and removes the temporary file of every output not finished. Called when a run
// stops on an error.
void discard_outputs();

// The same, for a signal handler: only unlink() on names kept ready, no allocation.
void discard_outputs_from_signal() noexcept;
