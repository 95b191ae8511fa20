/*
 * Writes a file through a 4 MiB stdio buffer and formats integers and fixed-point numbers straight
 * into memory the caller supplies, stopping the program on a failed open, write or close.
 */
#include "text_out.h"

#include <charconv>

#include "numeric/error.h"

TextOut::TextOut(const std::string &path) : path_(path)
{
    f_ = std::fopen(path.c_str(), "w");
    if (!f_) fail();
    buffer_.resize(1 << 22);
    std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
}

TextOut::~TextOut()
{
    if (f_) std::fclose(f_);
}

void TextOut::put(std::string_view s)
{
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) fail();
}

void TextOut::close()
{
    FILE *f = f_;
    // Cleared first so the destructor cannot close the same stream again.
    f_ = nullptr;
    bool write_error = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || write_error) fail();
}

void TextOut::fail()
{
    kill_KOVRAf("Error: Cannot write file '%s'.\n", path_.c_str());
}

char *put_uint(char *p, uint64_t x)
{
    return std::to_chars(p, p + 20, x).ptr;
}

char *put_fixed(char *p, uint64_t x, int decimals)
{
    uint64_t scale = 1;
    for (int k = 0; k < decimals; k++) scale *= 10;
    p = put_uint(p, x / scale);
    *p++ = '.';
    // For 1087 and 3 decimals, d runs 100, 10, 1 and writes 087, zeros kept.
    for (uint64_t d = scale / 10; d > 0; d /= 10) *p++ = static_cast<char>('0' + x / d % 10);
    return p;
}
