// Vectors whose data start on a 64-byte boundary, so that the eight lane values of a subject
// in the interleaved resample arrays fill one cache line instead of straddling two.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

inline constexpr std::size_t CACHE_LINE = 64;

template <class T> struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U> CacheLineAllocator(const CacheLineAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(CACHE_LINE))); }
    void deallocate(T *p, std::size_t) { ::operator delete(p, std::align_val_t(CACHE_LINE)); }
    template <class U> bool operator==(const CacheLineAllocator<U> &) const { return true; }
};

template <class T> using LineVector = std::vector<T, CacheLineAllocator<T>>;
