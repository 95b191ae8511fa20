// The carriers of the rows read last, so that a row shared by neighbouring genes (genes that
// overlap, or one gene inside another) is decoded once. Rows leave in the order they came, when
// the count of rows or of entries would pass its bound; the room of a row that leaves is kept
// for the next one unless it was large.
#pragma once

#include <cstddef>
#include <vector>

class RowCache {
public:
    explicit RowCache(size_t rows = 256, size_t entries = size_t(1) << 21);
    // Appends row r's entries to idx and val; false when r is not held.
    bool take(long r, std::vector<int> &idx, std::vector<double> &val) const;
    // Holds row r's n entries (a row of more entries than the bound is not held).
    void put(long r, const int *idx, const double *val, size_t n);

private:
    struct Slot {
        long row = -1;
        std::vector<int> idx;
        std::vector<double> val;
    };
    void drop_oldest();
    std::vector<Slot> slots_;  // a ring: the oldest at head_, count_ of them
    size_t head_ = 0, count_ = 0, entries_ = 0, max_entries_;
};
