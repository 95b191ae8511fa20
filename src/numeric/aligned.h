// A double array whose first value lies on a 64-byte boundary, so that the eight lane values
// of a subject in the interleaved resample arrays fill one cache line instead of straddling
// two. The storage is an ordinary vector with room to move the start: allocation takes the
// allocator's usual path, so large arrays reused run after run are not split by alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LineArray {
public:
    // n values; those held before are not kept in place (callers rewrite every value).
    void resize(std::size_t n)
    {
        store_.resize(n + PAD);
        const auto at = reinterpret_cast<std::uintptr_t>(store_.data()) % LINE;
        offset_ = at ? (LINE - at) / sizeof(double) : 0;
        size_ = n;
    }
    std::size_t size() const { return size_; }
    double *data() { return store_.data() + offset_; }
    const double *data() const { return store_.data() + offset_; }
    double &operator[](std::size_t i) { return data()[i]; }
    const double &operator[](std::size_t i) const { return data()[i]; }

private:
    static constexpr std::size_t LINE = 64, PAD = LINE / sizeof(double);
    std::vector<double> store_;
    std::size_t offset_ = 0, size_ = 0;
};
