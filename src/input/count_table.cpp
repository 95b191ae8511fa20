/*
 * Streams the file through one fixed 1 MiB buffer, so memory use does not grow with the file, and
 * keeps its state outside the read loop, so chunk boundaries do not affect the counts.
 */
#include "count_table.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

bool countTable(const std::string &path, long *rows, long *tabs)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    constexpr size_t chunk = size_t(1) << 20;
    std::unique_ptr<char[]> buf(new char[chunk]);
    long nrow = 0, ntab = 0;
    bool first = true;
    int last = -1; // no character yet
    for (;;) {
        ssize_t n = read(fd, buf.get(), chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) {
            char c = buf[i];
            if (first) {
                first = false;
                continue;
            }
            if (c == '\t') ntab++;
            else if (c == '\n') nrow++;
            last = c;
        }
    }
    close(fd);
    // "xa\tb\nc" has one newline but ends in 'c', so it counts 2 rows.
    if (!first && last != '\n') nrow++;
    *rows = nrow;
    *tabs = ntab;
    return true;
}
