#include "row_cache.h"

RowCache::RowCache(size_t rows, size_t entries) : slots_(rows), max_entries_(entries) {}

bool RowCache::take(long r, std::vector<int> &idx, std::vector<double> &val) const
{
    // Newest first: the row asked for again is most often one of the last gene's.
    for (size_t k = count_; k-- > 0;) {
        const Slot &s = slots_[(head_ + k) % slots_.size()];
        if (s.row != r) continue;
        idx.insert(idx.end(), s.idx.begin(), s.idx.end());
        val.insert(val.end(), s.val.begin(), s.val.end());
        return true;
    }
    return false;
}

void RowCache::put(long r, const int *idx, const double *val, size_t n)
{
    if (slots_.empty() || n > max_entries_) return;
    while (count_ == slots_.size() || entries_ + n > max_entries_) drop_oldest();
    Slot &s = slots_[(head_ + count_) % slots_.size()];
    s.row = r;
    s.idx.assign(idx, idx + n);
    s.val.assign(val, val + n);
    entries_ += n;
    count_++;
}

void RowCache::drop_oldest()
{
    Slot &s = slots_[head_];
    entries_ -= s.idx.size();
    s.row = -1;
    s.idx.clear();
    s.val.clear();
    // A large row's room is given back, so that the slots together keep about the bound.
    if (s.idx.capacity() > max_entries_ / slots_.size()) {
        std::vector<int>().swap(s.idx);
        std::vector<double>().swap(s.val);
    }
    head_ = (head_ + 1) % slots_.size();
    count_--;
}
