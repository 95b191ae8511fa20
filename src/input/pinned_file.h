// The genotype file is read through the descriptor opened when it was loaded, for the whole
// run, and checked before its rows are used again: a file edited in place, cut, replaced by
// another (mv, cp over it) or touched stops the run instead of mixing data the loading pass
// never saw with its summaries.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

class PinnedFile {
public:
    ~PinnedFile();
    // Opens path for reading and notes its identity; false when it cannot be opened.
    bool open(const std::string &path);
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    struct stat status() const { return at_open_; }
    // A name that opens this very file again with an offset of its own (for readers that
    // open by name, such as htslib), whatever has become of its path since.
    std::string reopen_name() const;
    // Whether the file is still the one opened: its name leads to the same device and inode,
    // and its size and modification time are those seen at the opening.
    bool unchanged() const;

private:
    int fd_ = -1;
    std::string path_;
    struct stat at_open_ {};
};

// The open genotype file that a source and its row readers share.
using Pin = std::shared_ptr<const PinnedFile>;

// The pinned file, or null when path cannot be opened.
Pin pin_file(const std::string &path);
