// An output file written through one large buffer. Failures to open or to write (a full
// disk, say) print "Error: Cannot write file '<path>'." and stop through kill_KOVRA, so a
// data set is never reported as written when it is not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class TextOut {
public:
    explicit TextOut(const std::string &path);
    ~TextOut();
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    void put(std::string_view s);
    // Flushes and closes; must be called once the file is complete.
    void close();

private:
    [[noreturn]] void fail();
    std::string path_;
    FILE *f_ = nullptr;
    std::vector<char> buffer_; // the stdio buffer, large for few system calls
};

// Appends the decimal digits of x at p and returns the end.
char *put_uint(char *p, uint64_t x);
// Appends x / 10^decimals with exactly `decimals` decimals ("1.087" for 1087 and 3) at p and
// returns the end; exact, with no floating point in between.
char *put_fixed(char *p, uint64_t x, int decimals);
