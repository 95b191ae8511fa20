// Vectors and matrices over caller-chosen inclusive index ranges.
//
// A dvector over (nl, nh) is used as v[nl] .. v[nh]; a dmatrix over (nrl, nrh, ncl, nch)
// as m[i][j]. A matrix keeps one row table and one contiguous row-major element block, so
// &m[i][nch] + 1 == &m[i + 1][ncl]. Storage is not cleared. Allocation failure ends the run
// through nrerror().
#pragma once

#include <cstddef>

double *dvector(long nl, long nh);
int *ivector(int nl, int nh);
double **dmatrix(long nrl, long nrh, long ncl, long nch);
void free_dvector(double *v, long nl, long nh);
void free_ivector(int *v, int nl, int nh);
void free_dmatrix(double **m, long nrl, long nrh, long ncl, long nch);

// Owning handles over the same storage: they release with the bounds they were made with.
// OffsetVec<T> owns a vector over nl .. nh (DVec of doubles, IVec of ints).
template <class T> class OffsetVec {
public:
    OffsetVec() = default;
    OffsetVec(long nl, long nh) : v_(allocate(nl, nh)), nl_(nl), nh_(nh) {}
    ~OffsetVec() { reset(); }
    OffsetVec(OffsetVec &&o) noexcept : v_(o.v_), nl_(o.nl_), nh_(o.nh_) { o.v_ = nullptr; }
    OffsetVec &operator=(OffsetVec &&o) noexcept
    {
        if (this != &o) {
            reset();
            v_ = o.v_, nl_ = o.nl_, nh_ = o.nh_;
            o.v_ = nullptr;
        }
        return *this;
    }
    OffsetVec(const OffsetVec &) = delete;
    OffsetVec &operator=(const OffsetVec &) = delete;
    void reset()
    {
        if (v_) release(v_, nl_, nh_);
        v_ = nullptr;
    }
    T *get() const { return v_; }
    T &operator[](long i) const { return v_[i]; }
    operator T *() const { return v_; }
    long lo() const { return nl_; }
    long hi() const { return nh_; }

private:
    // dvector / ivector and their frees (matrix.cpp)
    static T *allocate(long nl, long nh);
    static void release(T *v, long nl, long nh);

    T *v_ = nullptr;
    long nl_ = 0, nh_ = -1;
};

template <> double *OffsetVec<double>::allocate(long nl, long nh);
template <> void OffsetVec<double>::release(double *v, long nl, long nh);
template <> int *OffsetVec<int>::allocate(long nl, long nh);
template <> void OffsetVec<int>::release(int *v, long nl, long nh);

using DVec = OffsetVec<double>;
using IVec = OffsetVec<int>;

class DMat {
public:
    DMat() = default;
    DMat(long nrl, long nrh, long ncl, long nch)
        : m_(dmatrix(nrl, nrh, ncl, nch)), nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch) {}
    ~DMat() { reset(); }
    DMat(DMat &&o) noexcept;
    DMat &operator=(DMat &&o) noexcept;
    DMat(const DMat &) = delete;
    DMat &operator=(const DMat &) = delete;
    void reset();
    double **get() const { return m_; }
    double *operator[](long i) const { return m_[i]; }
    operator double **() const { return m_; }
    long nrows() const { return nrh_ - nrl_ + 1; }
    long ncols() const { return nch_ - ncl_ + 1; }

private:
    double **m_ = nullptr;
    long nrl_ = 0, nrh_ = -1, ncl_ = 0, nch_ = -1;
};
