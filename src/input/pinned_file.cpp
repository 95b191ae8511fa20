/*
 * Keeps a file open under one descriptor and remembers the status it had at opening, so that later
 * checks can compare against it.
 */
#include "pinned_file.h"

#include <fcntl.h>
#include <unistd.h>

PinnedFile::~PinnedFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool PinnedFile::open(const std::string &path)
{
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // Asks the descriptor, not the path, so the status belongs to the file really opened even if
    // the name is replaced in between.
    if (fstat(fd_, &at_open_) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

std::string PinnedFile::reopen_name() const
{
    // /proc/self/fd/N reaches the open file even after a rename; without /proc, the path.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    return access(proc.c_str(), R_OK) == 0 ? proc : path_;
}

static bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool PinnedFile::unchanged() const
{
    struct stat now, named;
    if (fd_ < 0 || fstat(fd_, &now) != 0 || stat(path_.c_str(), &named) != 0) return false;
    // The name shows a replacement, which the descriptor alone would miss; the descriptor shows
    // edits made in place.
    return named.st_dev == at_open_.st_dev && named.st_ino == at_open_.st_ino && now.st_size == at_open_.st_size &&
           same_time(now.st_mtim, at_open_.st_mtim);
}

Pin pin_file(const std::string &path)
{
    auto pin = std::make_shared<PinnedFile>();
    if (!pin->open(path)) return nullptr;
    return pin;
}
