#include "matrix.h"

#include "error.h"

#include <cstdint>
#include <new>

// Blocks come from operator new without exceptions, as every other array of the program, so
// that a count of allocations sees them too; a failure stops the run with its message.
static void *block_of(size_t bytes) { return ::operator new(bytes, std::nothrow); }
static void release(void *p) { ::operator delete(p); }

// Handles are offset so that index nl addresses the first element. The offset is done in
// integer arithmetic: the handle itself may point outside the block when nl > 0.
template <class T> static T *offset(T *base, long nl)
{
    return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(base) - static_cast<std::uintptr_t>(nl) * sizeof(T));
}

template <class T> static T *unoffset(T *handle, long nl)
{
    return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(handle) + static_cast<std::uintptr_t>(nl) * sizeof(T));
}

// Entries of the index range lo .. hi (at least one, so that an empty range still allocates).
static size_t range_length(long lo, long hi) { return hi >= lo ? static_cast<size_t>(hi - lo + 1) : 1; }

double *dvector(long nl, long nh)
{
    auto *v = static_cast<double *>(block_of(range_length(nl, nh) * sizeof(double)));
    if (!v) nrerror("allocation failure in dvector()");
    return offset(v, nl);
}

int *ivector(int nl, int nh)
{
    auto *v = static_cast<int *>(block_of(range_length(nl, nh) * sizeof(int)));
    if (!v) nrerror("allocation failure in ivector()");
    return offset(v, nl);
}

double **dmatrix(long nrl, long nrh, long ncl, long nch)
{
    const size_t nrow = range_length(nrl, nrh), ncol = range_length(ncl, nch);
    auto **rows = static_cast<double **>(block_of(nrow * sizeof(double *)));
    if (!rows) nrerror("allocation failure 1 in matrix()");
    auto *block = static_cast<double *>(block_of(nrow * ncol * sizeof(double)));
    if (!block) {
        release(rows);
        nrerror("allocation failure 2 in matrix()");
    }
    for (size_t i = 0; i < nrow; i++) rows[i] = offset(block + i * ncol, ncl);
    return offset(rows, nrl);
}

void free_dvector(double *v, long nl, long) { release(unoffset(v, nl)); }

void free_ivector(int *v, int nl, int) { release(unoffset(v, nl)); }

void free_dmatrix(double **m, long nrl, long, long ncl, long)
{
    double **rows = unoffset(m, nrl);
    release(unoffset(rows[0], ncl));
    release(rows);
}

template <> double *OffsetVec<double>::allocate(long nl, long nh) { return dvector(nl, nh); }
template <> void OffsetVec<double>::release(double *v, long nl, long nh) { free_dvector(v, nl, nh); }
template <> int *OffsetVec<int>::allocate(long nl, long nh)
{
    return ivector(static_cast<int>(nl), static_cast<int>(nh));
}
template <> void OffsetVec<int>::release(int *v, long nl, long nh)
{
    free_ivector(v, static_cast<int>(nl), static_cast<int>(nh));
}

DMat::DMat(DMat &&o) noexcept : m_(o.m_), nrl_(o.nrl_), nrh_(o.nrh_), ncl_(o.ncl_), nch_(o.nch_)
{
    o.m_ = nullptr;
}

DMat &DMat::operator=(DMat &&o) noexcept
{
    if (this != &o) {
        reset();
        m_ = o.m_, nrl_ = o.nrl_, nrh_ = o.nrh_, ncl_ = o.ncl_, nch_ = o.nch_;
        o.m_ = nullptr;
    }
    return *this;
}

void DMat::reset()
{
    if (m_) free_dmatrix(m_, nrl_, nrh_, ncl_, nch_);
    m_ = nullptr;
}
