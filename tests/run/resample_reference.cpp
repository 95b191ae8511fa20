/*
 * Recomputes resampling p-values the slow, direct way, so that they can serve as an independent
 * reference. The constructor fits the null model once and keeps what every resample reuses. Each
 * draw then advances one of two generator states, builds a new trait and overwrites the single
 * current null model, against which scores are evaluated until the next draw. Resamples therefore
 * have to be drawn in order from a reset. The schedule at the end knows nothing of traits: it asks
 * a callback for statistics and turns counts into p-values.
 */
#include "resample_reference.h"

#include <cmath>

#include "nullmodel/nullmodel.h"

namespace {

const long long MULT[3] = {171, 172, 170}, MOD[3] = {30269, 30307, 30323};

RefNull null_of(long N, long D)
{
    RefNull m;
    m.trait.assign(N, 0.0);
    m.centerY.assign(N, 0.0);
    m.v.assign(N, 0.0);
    m.Iz = DMat(0, D - 1, 0, D - 1);
    return m;
}

} // namespace

// z_ is a pointer into t, not a copy, so the covariate matrix must outlive this object. N_ and D_
// are declared before the three null models because null_of sizes them from these members.
RefResampler::RefResampler(const PhenoData &t)
    : N_(t.NROW), D_(t.NCOL), binary_(t.BINARY_Y), z_(t.z.get()), asym_(null_of(N_, D_)), obs_(null_of(N_, D_)),
      perm_(null_of(N_, D_)), per_(N_)
{
    const int N = static_cast<int>(N_), D = static_cast<int>(D_);
    for (long i = 0; i < N; i++) asym_.trait[i] = t.y[i];
    if (binary_) {
        Column beta(D);
        logisticReg_v0(N, D, t.y, z_, beta.data());
        score_yz_gamma(N, D, t.y, z_, beta.data(), asym_.centerY.data(), asym_.v.data(), asym_.Iz.get());
        // With a single column the coefficient is the log odds of the case fraction, and shuffling
        // the trait keeps the number of cases, so draw reuses it without a fit. 30 cases in 100
        // give log(0.3 / 0.7), about -0.847.
        if (D == 1) {
            double ybar = 0;
            for (long i = 0; i < N; i++) ybar += t.y[i] / N;
            fixed_ = {std::log(ybar / (1 - ybar))};
        } else {
            pY_.assign(N, 0.0);
            p_null(N, D, t.y, z_, pY_.data());
        }
        obs_.trait = asym_.trait;
        obs_.centerY = asym_.centerY;
        obs_.v = asym_.v;
        for (int a = 0; a < D; a++)
            for (int b = 0; b < D; b++) obs_.Iz[a][b] = asym_.Iz[a][b];
    } else {
        score_yz_quanTrait(N, D, t.y, z_, asym_.centerY.data(), &asym_.SigmaSQ, asym_.Iz.get());
        // Resamples are built from the standardized trait, so the observed statistics need their
        // own fit on that scale; asym_ stays on the trait as given.
        const double m = mean(t.y, 0, N - 1), s = sd(t.y, 0, N - 1, m);
        for (long i = 0; i < N; i++) obs_.trait[i] = (t.y[i] - m) / s;
        score_yz_quanTrait(N, D, obs_.trait.data(), z_, obs_.centerY.data(), &obs_.SigmaSQ, obs_.Iz.get());
        RY_.assign(N, 0.0);
        linearResidual(N, D, obs_.trait.data(), z_, RY_.data());
        addZ_.assign(N, 0.0);
        // The part of the trait that the covariates explain. draw keeps it in place for each
        // subject and shuffles only the residuals RY_ on top of it.
        for (long i = 0; i < N; i++) addZ_[i] = obs_.trait[i] - obs_.centerY[i];
        fixed_ = {mean(obs_.trait.data(), 0, N - 1)};
    }
    reset();
}

void RefResampler::reset()
{
    main_[0] = 4567, main_[1] = 6789, main_[2] = 8901;
    permst_[0] = 7335, permst_[1] = 4623, permst_[2] = 8097;
}

double RefResampler::next_uniform(long long st[3])
{
    // Each component stays below its modulus. From the main seed, 4567 * 171 mod 30269 = 24232;
    // the three fractions then sum to about 2.2316, and the uniform returned is 0.2316.
    for (int c = 0; c < 3; c++) st[c] = MULT[c] * st[c] % MOD[c];
    return std::fmod(st[0] / 30269.0 + st[1] / 30307.0 + st[2] / 30323.0, 1.0);
}

// Fisher-Yates from the last position down; the partner of position i is the smallest k - 1
// with k - 1 <= (i + 1) u <= k.
void RefResampler::shuffle()
{
    for (long i = 0; i < N_; i++) per_[i] = static_cast<int>(i);
    for (long i = N_ - 1; i >= 1; i--) {
        const double t = (i + 1) * next_uniform(permst_);
        long j = static_cast<long>(std::floor(t));
        // A whole t belongs to the lower position: for i = 4, t = 2.0 gives j = 1 while t = 2.3
        // gives j = 2. The test for t > 0 keeps j from becoming -1.
        if (t == std::floor(t) && t > 0) j -= 1;
        std::swap(per_[i], per_[j]);
    }
}

// s does not choose the resample, it only labels the exception; the stream state decides what is
// drawn. After a throw, perm_ holds the new trait beside the previous resample's fit.
void RefResampler::draw(long s)
{
    const int N = static_cast<int>(N_), D = static_cast<int>(D_);
    Column &y = perm_.trait;
    if (!binary_) {
        shuffle();
        Column gamma = fixed_;
        if (D == 1) {
            for (long i = 0; i < N; i++) y[i] = obs_.trait[per_[i]];
        } else {
            for (long i = 0; i < N; i++) y[i] = RY_[per_[i]] + addZ_[i];
            Column Zy(D, 0.0);
            gamma.assign(D, 0.0);
            // Least squares without a new inversion: the covariates do not change between
            // resamples, so obs_.Iz times Z'y gives the coefficients, and the same matrix is
            // copied into perm_ below.
            for (int d = 0; d < D; d++)
                for (long i = 0; i < N; i++) Zy[d] += y[i] * z_[i][d];
            for (int d = 0; d < D; d++)
                for (int e = 0; e < D; e++) gamma[d] += obs_.Iz[d][e] * Zy[e];
        }
        score_yz_quanTrait_gamma(N, D, y.data(), z_, gamma.data(), perm_.centerY.data(), &perm_.SigmaSQ, nullptr);
        for (int a = 0; a < D; a++)
            for (int b = 0; b < D; b++) perm_.Iz[a][b] = obs_.Iz[a][b];
        return;
    }
    Column beta = fixed_;
    if (D == 1) {
        shuffle();
        for (long i = 0; i < N; i++) y[i] = asym_.trait[per_[i]];
    } else {
        double cases = 0;
        for (long i = 0; i < N; i++) {
            // One main-stream uniform per subject: a success below p, counted from the other
            // side above one half.
            const double pp = pY_[i], p = pp <= 0.5 ? pp : 1 - pp;
            double one = next_uniform(main_) < p ? 1.0 : 0.0;
            // For pp = 0.7 the draw is compared with about 0.3: u = 0.23 gives 1, flipped to 0,
            // and u = 0.5 gives 0, flipped to 1.
            if (p != pp) one = 1 - one;
            y[i] = one;
            cases += one;
        }
        // Checked before the fit, since a trait with one class has no finite logistic estimate.
        if (cases == 0 || cases == N) throw RefOneClass{s};
        beta.assign(D, 0.0);
        logisticReg_v0(N, D, y.data(), z_, beta.data());
    }
    score_yz_gamma(N, D, y.data(), z_, beta.data(), perm_.centerY.data(), perm_.v.data(), perm_.Iz.get());
}

double RefResampler::z_of(const RefNull &m, const Column &S) const
{
    const int N = static_cast<int>(N_), D = static_cast<int>(D_);
    Column SZ(D);
    double U, V;
    return binary_ ? score_stat(N, D, m.trait.data(), S.data(), z_, m.centerY.data(), m.v.data(), m.Iz.get(),
                                SZ.data(), &U, &V)
                   : score_stat_quanTrait(N, D, m.trait.data(), S.data(), z_, m.centerY.data(), m.SigmaSQ, m.Iz.get(),
                                          SZ.data(), &U, &V);
}

double RefResampler::asymptotic_z(const Column &S) const { return z_of(asym_, S); }

// Each variant weighted by its own effect on the trait (slope, or log odds ratio with 1 added
// to every cell over the observed genotypes), cut to [-3, 3] and shifted by +delta and -delta;
// the larger |Z| of the two weighted scores, |Z0| when Z1 is not a number.
double RefResampler::erec(const RefNull &m, const Matrix &x0, const Matrix &x, double delta) const
{
    const Column &y = m.trait;
    const size_t K = x.empty() ? 0 : x[0].size();
    Column w(K);
    for (size_t j = 0; j < K; j++) {
        double t;
        if (binary_) {
            double n11 = 0, n10 = 0, n01 = 0, n00 = 0;
            for (long i = 0; i < N_; i++) {
                if (x0[i][j] < 0) continue;
                (x0[i][j] > 0 ? n11 : n01) += y[i];
                (x0[i][j] > 0 ? n10 : n00) += 1 - y[i];
            }
            // The added ones keep the ratio finite when a cell is empty. Cells n11 = 4, n10 = 1,
            // n01 = 5, n00 = 9 give log(5 * 10 / (2 * 6)), about 1.43.
            t = std::log((n11 + 1) * (n00 + 1) / ((n10 + 1) * (n01 + 1)));
        } else {
            double ybar = 0, xbar = 0, U = 0, V = 0;
            for (long i = 0; i < N_; i++) ybar += y[i], xbar += x[i][j];
            ybar /= N_, xbar /= N_;
            for (long i = 0; i < N_; i++) U += (y[i] - ybar) * (x[i][j] - xbar), V += (x[i][j] - xbar) * (x[i][j] - xbar);
            t = U / V;
        }
        // NaN fails both comparisons and passes through the cut, so a slope of 0 / 0 reaches both
        // weighted scores.
        w[j] = t > 3 ? 3 : t < -3 ? -3 : t;
    }
    double Z[2];
    for (int r = 0; r < 2; r++) {
        Column S(N_, 0.0);
        for (long i = 0; i < N_; i++)
            for (size_t j = 0; j < K; j++) S[i] += x[i][j] * (w[j] + (r == 0 ? delta : -delta));
        Z[r] = std::fabs(z_of(m, S));
    }
    // A NaN for the +delta score is returned even if the other is a number; ref_schedule does not
    // count it.
    if (std::isnan(Z[0])) return Z[0];
    if (std::isnan(Z[1])) return Z[0];
    return Z[1] > Z[0] ? Z[1] : Z[0];
}

// Counts accumulate over the steps because s is not restarted: step two adds resamples 1000 to
// 99999 to the first thousand. A test that has left keeps its count and p-value, even if stats
// still fills its T.
void ref_schedule(std::vector<RefTest> &tests, long MORE, const RefStats &stats)
{
    struct Step {
        long end;
        double keep; // the p-value that still goes on (at most; strictly below after a million)
    };
    const Step steps[4] = {{1000, 0.1}, {100000, 0.001}, {1000000, 1e-4}, {MORE, 0}};
    std::vector<char> running(tests.size());
    for (size_t t = 0; t < tests.size(); t++) running[t] = tests[t].part;
    Column T(tests.size());
    long s = 0;
    for (int k = 0; k < 4; k++) {
        bool any = false;
        for (char r : running) any = any || r;
        // The fourth step runs only if MORE exceeds the million already drawn.
        if (!any || (k == 3 && MORE <= 1000000)) break;
        for (; s < steps[k].end; s++) {
            stats(s, running, T);
            for (size_t t = 0; t < tests.size(); t++) {
                const double a = std::fabs(T[t]), b = tests[t].observed;
                if (running[t] && !std::isnan(T[t]) && (a > b || std::fabs(a - b) < 1e-10)) tests[t].count++;
            }
        }
        for (size_t t = 0; t < tests.size(); t++) {
            if (!running[t]) continue;
            tests[t].resamples = steps[k].end;
            tests[t].p = (tests[t].count + 1) / (steps[k].end + 1.0);
            // After 1000 resamples, 99 exceedances give 100 / 1001, below 0.1, and go on; 100 give
            // 101 / 1001 and stop. After the fourth step both conditions are false, so every test
            // stops.
            running[t] = k < 2 ? tests[t].p <= steps[k].keep : k == 2 && tests[t].p < steps[k].keep;
            if (k == 2 && running[t] && MORE <= 1000000) tests[t].warned = true;
        }
    }
}
