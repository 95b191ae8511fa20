/*
 * Keeps a list of open outputs, guarded by one mutex, and carries each from begin_output through
 * its write_output calls to finish_output, which closes the file and renames it. Beside the list
 * stands a fixed table of temporary names, since a signal handler can neither take the mutex nor
 * rely on heap strings in mid-change. An output that gets a slot there holds it from before its
 * file is created until after the rename, so the handler can find the file all that time.
 */
#include "result_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/output_paths.h"
#include "numeric/error.h"

namespace fs = std::filesystem;

namespace {

struct Output {
    std::string path;     // as the run names it (messages)
    std::string target;   // the file the name reaches: path, or where its symbolic link points
    std::string partial;  // target.incomplete; empty for an output written in place
    int fd = -1;
    long long bytes = 0;
    int slot = -1;        // its place among the names a signal handler removes
};

std::mutex lock;
std::vector<Output> outputs;

// The temporary names a signal handler removes: fixed buffers, so that the handler reads
// nothing the heap owns. A slot is in use while its flag is set.
constexpr int SLOTS = 64;
constexpr size_t NAME_MAX_BYTES = 4096;
char slot_name[SLOTS][NAME_MAX_BYTES];
std::atomic<bool> slot_used[SLOTS];

// Returns -1 when the name with its terminating zero does not fit or no slot is free; the output
// then goes on without one, and free_slot accepts the -1.
int take_slot(const std::string &name)
{
    if (name.size() >= NAME_MAX_BYTES) return -1;
    for (int s = 0; s < SLOTS; s++) {
        if (slot_used[s].load()) continue;
        std::memcpy(slot_name[s], name.c_str(), name.size() + 1);
        // Set after the bytes are copied, so a signal in between cannot make the handler read half
        // a name.
        slot_used[s].store(true);
        return s;
    }
    return -1;
}

void free_slot(int s)
{
    if (s >= 0) slot_used[s].store(false);
}

Output *find(const std::string &path)
{
    for (Output &o : outputs)
        if (o.path == path) return &o;
    return nullptr;
}

[[noreturn]] void cannot_write(const std::string &path, int err)
{
    kill_KOVRAf("Error: cannot write '%s': %s.\n", path.c_str(), std::strerror(err));
}

// Writes all of text to fd; the errno of the failure, or 0.
int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return errno;
        // A write that makes no progress is reported as a full disk, so the loop cannot run
        // forever.
        if (k == 0) return ENOSPC;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return 0;
}

[[noreturn]] void cannot_create(const char *cannot_fmt, const std::string &path)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kill_KOVRAf(cannot_fmt, path.c_str());
#pragma GCC diagnostic pop
}

} // namespace

void begin_output(const std::string &path, const char *cannot_fmt)
{
    std::lock_guard g(lock);
    if (Output *old = find(path)) {  // begun twice: start again from empty
        if (old->fd >= 0) ::close(old->fd);
        if (!old->partial.empty()) ::unlink(old->partial.c_str());
        free_slot(old->slot);
        outputs.erase(outputs.begin() + (old - outputs.data()));
    }
    Output o;
    o.path = o.target = path;
    struct stat ls, s;
    // stat follows a link while lstat looks at the link itself. The temporary file is named after
    // the link's target, so the final rename replaces that file and not the link.
    const bool exists = stat(path.c_str(), &s) == 0;
    if (lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
        std::error_code ec;
        const fs::path t = fs::weakly_canonical(path, ec);
        if (!ec) o.target = t.string();
    }
    if (exists && !S_ISREG(s.st_mode)) {
        o.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        o.partial = incomplete_name(o.target);
        // Taken before the open, so a signal right after the file appears already finds its name.
        o.slot = take_slot(o.partial);
        o.fd = ::open(o.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // The file of an earlier run under this name would pass for this run's.
        if (o.fd >= 0 && exists) ::unlink(o.target.c_str());
    }
    if (o.fd < 0) {
        free_slot(o.slot);
        cannot_create(cannot_fmt, path);
    }
    outputs.push_back(std::move(o));
}

void write_output(const std::string &path, const std::string &text, const char *cannot_fmt)
{
    std::unique_lock g(lock);
    Output *o = find(path);
    if (!o) {
        // This file is not in the list, so the lock is not needed for it; O_APPEND puts the text
        // after what the file already holds.
        g.unlock();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) cannot_create(cannot_fmt, path);
        const int err = write_all(fd, text.data(), text.size());
        const int closed = ::close(fd) == 0 ? 0 : errno;
        if (err || closed) cannot_write(path, err ? err : closed);
        return;
    }
    const int err = write_all(o->fd, text.data(), text.size());
    if (err) {
        g.unlock();
        cannot_write(path, err);
    }
    o->bytes += static_cast<long long>(text.size());
}

long long output_size(const std::string &path)
{
    std::lock_guard g(lock);
    const Output *o = find(path);
    return o ? o->bytes : -1;
}

void finish_output(const std::string &path)
{
    std::unique_lock g(lock);
    Output *o = find(path);
    if (!o) return;
    // Moved out of the list before the close, so a later discard_outputs cannot close the same
    // descriptor number again, by then perhaps another file's.
    Output done = std::move(*o);
    outputs.erase(outputs.begin() + (o - outputs.data()));
    g.unlock();
    if (::close(done.fd) != 0) {
        // Saved first, as unlink may change errno.
        const int err = errno;
        if (!done.partial.empty()) ::unlink(done.partial.c_str());
        free_slot(done.slot);
        cannot_write(done.path, err);
    }
    if (!done.partial.empty() && ::rename(done.partial.c_str(), done.target.c_str()) != 0) {
        const int err = errno;
        ::unlink(done.partial.c_str());
        free_slot(done.slot);
        kill_KOVRAf("Error: cannot rename '%s' to '%s': %s.\n", done.partial.c_str(), done.path.c_str(),
                    std::strerror(err));
    }
    // Freed last: until the rename is done a signal must still remove the file, and afterwards the
    // temporary name no longer exists, so unlinking it does nothing.
    free_slot(done.slot);
}

void discard_outputs()
{
    std::lock_guard g(lock);
    for (Output &o : outputs) {
        ::close(o.fd);
        if (!o.partial.empty()) ::unlink(o.partial.c_str());
        free_slot(o.slot);
    }
    outputs.clear();
}

void discard_outputs_from_signal() noexcept
{
    // Takes no lock, which the interrupted thread might hold, and leaves the descriptors to the
    // end of the process.
    for (int s = 0; s < SLOTS; s++)
        if (slot_used[s].load()) ::unlink(slot_name[s]);
}
