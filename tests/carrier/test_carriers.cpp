// The carrier form against the dense N x K form on seeded genes: every kernel of the gene
// tests gives the same numbers to the last bit, under the three genetic models, with missing
// genotypes, dosages, MAFs from the map or the sample (one of 0, whose MB weight is
// infinite), derived and given VT thresholds, and customized weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "burden/burden.h"
#include "support/dense_burden.h"
#include "support/dense_carriers.h"
#include "custom/multi.h"
#include "nullmodel/nullmodel.h"
#include "resample/block_stats.h"
#include "erec/erec.h"
#include "support/dense_erec.h"
#include "support/dense_vt.h"
#include "skat/skat.h"
#include "support/gene_columns.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

namespace {

// One parameter set of the test. No recessive row sets dosage, because the recessive scoring
// throws when a missing genotype meets an observed allele sum that is below 2 and not whole.
struct FormCase {
    const char *name;
    bool binary;
    int model;
    bool dosage;
    // 1 takes the frequency in the MB weight from the sample, 0 takes it from the map's MAF
    // column.
    int maf_flag;
};

// GoogleTest finds this overload by argument lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

// The same double, bit for bit (NaN payloads and the sign of 0 included).
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rebuilds the dense column from the sparse one and compares all N subjects, so an entry that is
// missing from the sparse form fails as surely as a wrong value.
void expect_column(const SparseColumn &col, const double *dense, long N, const char *what)
{
    std::vector<double> x(static_cast<size_t>(N), 0.0);
    for (size_t k = 0; k < col.idx.size(); k++) {
        // Absence already means 0, so a stored zero breaks the form even though the rebuilt column
        // would look right.
        EXPECT_NE(col.val[k], 0.0) << what;
        if (k > 0) {
            // Strictly ascending also rules out a repeated subject, which the rebuild would hide
            // by overwriting the first value.
            EXPECT_LT(col.idx[k - 1], col.idx[k]) << what;
        }
        x[static_cast<size_t>(col.idx[k])] = col.val[k];
    }
    // Subjects without an entry rebuild as +0, while the dense sum may end as -0, so zeros of
    // either sign agree. Other values must match in every bit.
    for (long i = 0; i < N; i++) EXPECT_TRUE(same(x[i], dense[i]) || (x[i] == 0 && dense[i] == 0)) << what << " " << i;
}

// The length comes from a, so b must hold at least that many values. Unlike expect_column, this
// also tells +0 from -0.
void expect_same(const std::vector<double> &a, const double *b, const char *what)
{
    for (size_t k = 0; k < a.size(); k++) EXPECT_TRUE(same(a[k], b[k])) << what << " " << k << ": " << a[k] << " " << b[k];
}

class CarrierForm : public testing::TestWithParam<FormCase> {};

// Each instance sends one gene through both forms. The dense burden step comes first since it
// fills the tables that the later dense kernels read; the burden, VT and EREC score columns are
// compared entry by entry, and the statistics built on them bit for bit.
TEST_P(CarrierForm, EveryKernelMatchesTheDenseForm)
{
    const FormCase c = GetParam();
    const long N = 150, D = 3;
    const int MAC_LB = 2;
    const double MAF_UB = 0.05;
    const PhenoData t = make_trait(700 + c.model, N, D, c.binary);
    const RefNull ref = ref_null_model(t, ref_null_coefficients(t));

    // Variants: rare and less rare, one above MAF_UB, one of map MAF 0, a monomorphic one and
    // one with every genotype missing.
    Columns g = raw_columns(31 * c.model + c.binary, N, {0.01, 0.02, 0.03, 0.08, 0.015, 0.2, 0.04, 0.01}, 0.06);
    g.push_back(std::vector<double>(N, 0.0));
    // Missing is coded -1, so this variant has no observed allele to estimate a frequency from;
    // the check of q below still requires the same bits from both forms.
    g.push_back(std::vector<double>(N, -1.0));
    // Only positive genotypes change, so 0 and the missing code -1 survive. At subjects 0, 3, 6
    // and so on, 1 becomes 0.6 and 2 becomes 1.2; elsewhere 1 becomes 1.03 and 2 becomes 1.96.
    if (c.dosage)  // every third carrier below 1, the others off the whole numbers
        for (auto &col : g)
            for (size_t i = 0; i < col.size(); i++)
                if (col[i] > 0) col[i] = i % 3 == 0 ? 0.6 * col[i] : col[i] * 0.93 + 0.1;
    // One value per column of g, the last two for the monomorphic and the all-missing variant. The
    // 0.2 lies above MAF_UB, and 0.004, 0.01 and 0.03 each occur twice, so variants tied at one
    // frequency are covered too.
    const std::vector<double> maf = {0.004, 0.01, 0.03, 0.04, 0.0, 0.2, 0.03, 0.004, 0.02, 0.01};
    const int K = static_cast<int>(g.size());

    Carriers cr;
    // The order matters: clear for N subjects, add the variants in the order of maf, then finish
    // before any kernel reads the carriers.
    carriers_clear(cr, N);
    for (const auto &col : g) carriers_add_dense(cr, col.data(), 1);
    carriers_finish(cr);
    ASSERT_EQ(cr.K, K);

    // Burden step.
    RowTable x(transpose(g)), x0(N, static_cast<size_t>(K)), S(3, static_cast<size_t>(N));
    // Both frequency vectors are kept for the VT and customized-weight kernels: the dense ones
    // read q, the carrier ones q_c.
    std::vector<double> q(K), q_c(K);
    int mac[3] = {}, mac_c[3] = {};
    // Recodes x in place for the genetic model and leaves the raw genotypes in x0. SKAT below
    // reads the recoded x, while VT and the customized weights start from x0 and q.
    const int flag = burden_step(c.model, N, K, x.get(), x0.get(), S.get(), MAF_UB, MAC_LB, maf.data(), c.maf_flag,
                                 q.data(), mac);
    SparseColumn Sc[3];
    BurdenScratch scratch;
    const int flag_c =
        burden_step_carriers(c.model, cr, Sc, MAF_UB, MAC_LB, maf.data(), c.maf_flag, q_c.data(), mac_c, scratch, "G");
    // A flag of 1 means an untestable gene, whose score rows are never written, so going on would
    // compare nothing of use.
    ASSERT_EQ(flag, 0);
    ASSERT_EQ(flag_c, flag);
    expect_same(q_c, q.data(), "q");
    // The third row, MB, exists only under the additive model.
    const int F = c.model == MODEL_ADDITIVE ? 3 : 2;
    for (int s = 0; s < F; s++) {
        EXPECT_EQ(mac_c[s], mac[s]) << "burden carriers " << s;
        expect_column(Sc[s], S.get()[s], N, "burden score");
    }
    // Checks the recoding on its own, before SKAT uses it, so that a difference there can be told
    // from one in the SKAT sums. The plain comparison after the bitwise one lets +0 equal -0.
    for (int j = 0; j < K; j++) {
        std::vector<double> coded(static_cast<size_t>(N));
        carriers_dense_coded(cr, j, coded.data());
        for (long i = 0; i < N; i++) EXPECT_TRUE(same(coded[i], x.get()[i][j]) || coded[i] == x.get()[i][j]) << "coded " << j;
    }

    // Carrier counts under many limits against the walk over every carrier, also with a
    // variant of unknown frequency, which counts under every limit.
    std::vector<double> maf_nan = maf;
    maf_nan[2] = std::nan("");
    for (const std::vector<double> *f : std::initializer_list<const std::vector<double> *>{&maf, &maf_nan}) {
        CarrierLimits limits;
        limits.build(cr, c.model, f->data());
        // The limits fall below, on, between and above the map MAFs. For example, 0.004 equals two
        // of them and tests the edge, 0.015 lies between 0.01 and 0.02, and -1 is below every
        // known MAF.
        for (double limit : {-1.0, 0.0, 0.004, 0.01, 0.015, 0.03, 0.04, 0.2, 1.0, std::nan("")})
            EXPECT_EQ(limits.count(limit), carriers_mac(cr, c.model, f->data(), limit)) << "limit " << limit;
    }

    // The null model only borrows its arrays: z, Iz and ref must outlive nm. The trait type
    // decides whether v or SigmaSQ is filled, matching the argument that each score function
    // takes.
    ScoreNull nm;
    RowTable z(ref.z), Iz(ref.Iz);
    nm.N = static_cast<int>(N), nm.D = static_cast<int>(D), nm.binary = c.binary, nm.z = z.get();
    nm.centerY = ref.centerY.data(), nm.Iz = Iz.get();
    if (c.binary)
        nm.v = ref.v.data();
    else
        nm.SigmaSQ = ref.SigmaSQ;

    // Score statistics of the burden scores.
    std::vector<double> SZ(D);
    for (int s = 0; s < F; s++) {
        double U, V, U_c, V_c;
        const double *row = S.get()[s];
        const int n = static_cast<int>(Sc[s].idx.size());
        const double Z = c.binary ? score_stat(N, D, nullptr, row, nm.z, nm.centerY, nm.v, nm.Iz, SZ.data(), &U, &V)
                                  : score_stat_quanTrait(N, D, nullptr, row, nm.z, nm.centerY, nm.SigmaSQ, nm.Iz,
                                                         SZ.data(), &U, &V);
        const double Z_c = c.binary ? score_stat_sparse(n, Sc[s].idx.data(), Sc[s].val.data(), D, nm.z, nm.centerY,
                                                        nm.v, nm.Iz, SZ.data(), &U_c, &V_c)
                                    : score_stat_quanTrait_sparse(n, Sc[s].idx.data(), Sc[s].val.data(), D, nm.z,
                                                                  nm.centerY, nm.SigmaSQ, nm.Iz, SZ.data(), &U_c, &V_c);
        // Compared by bits because the infinite MB weight can lead to NaN, and NaN never equals
        // itself under the ordinary comparison.
        EXPECT_TRUE(same(Z_c, Z) && same(U_c, U) && same(V_c, V)) << "score test " << s;
        // The carrier form needs N beside n: the N - n subjects without an entry hold 0 and count
        // when deciding whether the score is constant.
        EXPECT_EQ(constant_sparse(static_cast<int>(N), n, Sc[s].val.data()), constant_variable(N, row));
    }

    // SKAT, from the recoded genotypes.
    auto expect_set = [&](int n, const std::vector<double> &U, const std::vector<double> &U_c, RowTable &cov,
                          RowTable &cov_c, const std::vector<int> &a, const std::vector<int> &b, const char *what) {
        expect_same(U_c, U.data(), what);
        // The covariance is compared one row at a time, since each row of the table is reached
        // through its own pointer.
        for (int k = 0; k < n; k++) expect_same(std::vector<double>(cov_c.get()[k], cov_c.get()[k] + n), cov.get()[k], what);
        EXPECT_EQ(a, b) << what;
    };
    {
        std::vector<double> U(K), U_c(K);
        RowTable cov(K, K), cov_c(K, K);
        std::vector<int> m(K), m_c(K), nf(K), nf_c(K);
        int n_inf = 0;
        if (c.binary)
            SKAT_binary(N, D, K, x.get(), nm.z, nm.centerY, nm.v, nm.Iz, MAC_LB, m.data(), U.data(), cov.get(), &n_inf,
                        nf.data());
        else
            SKAT_quan(N, D, K, x.get(), nm.z, nm.centerY, nm.SigmaSQ, nm.Iz, MAC_LB, m.data(), U.data(), cov.get(),
                      &n_inf, nf.data());
        std::vector<SparseColumn> cols(K);
        // The carrier form returns the count that the dense form writes through its n_inf pointer.
        EXPECT_EQ(skat_scores_carriers(nm, cr, MAC_LB, m_c.data(), cols.data(), U_c.data(), cov_c.get(), nf_c.data()),
                  n_inf);
        expect_set(K, U, U_c, cov, cov_c, nf, nf_c, "SKAT");
        EXPECT_EQ(m, m_c);
    }

    // VT: derived thresholds, then two given ones.
    std::vector<double> th(K), th_c(K);
    int n_th = 0, n_th_c = 0;
    getThresh(c.model, N, K, x0.get(), maf.data(), MAC_LB, &n_th, th.data());
    getThresh_carriers(c.model, cr, maf.data(), MAC_LB, &n_th_c, th_c.data());
    // Fatal, because the resizing and the loop below rely on one common number of thresholds.
    ASSERT_EQ(n_th_c, n_th);
    ASSERT_GE(n_th, 1);
    // The arrays were sized for K thresholds; cutting the unused tail lets the vectors be compared
    // whole and gives the loop its n.
    th.resize(n_th), th_c.resize(n_th);
    EXPECT_EQ(th_c, th);
    // Of the given thresholds, 0.01 sits exactly on a map MAF, while 0.05 falls between 0.04 and
    // 0.2 and so matches no variant.
    for (const std::vector<double> &thresh : {th, std::vector<double>{0.01, 0.05}}) {
        const int n = static_cast<int>(thresh.size());
        std::vector<double> U(n), U_c(n), qm;
        RowTable cov(n, n), cov_c(n, n), S_var(n, N);
        std::vector<int> m(n), m_c(n), nf(n), nf_c(n);
        int n_inf = 0;
        if (c.binary)
            VT_binary_fixThresh(c.model, N, D, K, x0.get(), nm.z, nm.centerY, nm.v, nm.Iz, n, thresh.data(), maf.data(),
                                q.data(), MAC_LB, m.data(), S_var.get(), U.data(), cov.get(), &n_inf, nf.data());
        else
            VT_quan_fixThresh(c.model, N, D, K, x0.get(), nm.z, nm.centerY, nm.SigmaSQ, nm.Iz, n, thresh.data(),
                              maf.data(), q.data(), MAC_LB, m.data(), S_var.get(), U.data(), cov.get(), &n_inf,
                              nf.data());
        std::vector<SparseColumn> cols(n);
        EXPECT_EQ(vt_stats_carriers(nm, c.model, cr, n, thresh.data(), maf.data(), q_c.data(), MAC_LB, m_c.data(),
                                    cols.data(), U_c.data(), cov_c.get(), nf_c.data(), qm),
                  n_inf);
        expect_set(n, U, U_c, cov, cov_c, nf, nf_c, "VT");
        EXPECT_EQ(m, m_c);
        for (int j = 0; j < n; j++) expect_column(cols[j], S_var.get()[j], N, "VT score");
    }

    // Customized weights, some zero and some negative.
    {
        const int n = 2;
        // One weight per variant in each row. No MAF or upper bound is passed to these kernels, so
        // the variant with MAF 0.2 takes part in the first row through its weight 1 and has weight
        // 0 in the second.
        RowTable wt(std::vector<std::vector<double>>{{1, 0.5, 0, 2, 1, 1, -0.5, 3, 1, 1},
                                                     {0, 1, 1, -1, 0.25, 0, 1, 1, 2, 0}});
        std::vector<double> U(n), U_c(n);
        RowTable cov(n, n), cov_c(n, n);
        std::vector<int> m(n), m_c(n), nf(n), nf_c(n);
        int n_inf = 0;
        if (c.binary)
            MULTI_binary(N, D, K, x0.get(), nm.z, nm.centerY, nm.v, nm.Iz, n, wt.get(), q.data(), MAC_LB, m.data(),
                         U.data(), cov.get(), &n_inf, nf.data());
        else
            MULTI_quan(N, D, K, x0.get(), nm.z, nm.centerY, nm.SigmaSQ, nm.Iz, n, wt.get(), q.data(), MAC_LB, m.data(),
                       U.data(), cov.get(), &n_inf, nf.data());
        std::vector<SparseColumn> cols(n);
        EXPECT_EQ(multi_stats_carriers(nm, cr, n, wt.get(), q_c.data(), MAC_LB, m_c.data(), cols.data(), U_c.data(),
                                       cov_c.get(), nf_c.data()),
                  n_inf);
        expect_set(n, U, U_c, cov, cov_c, nf, nf_c, "customized weights");
        EXPECT_EQ(m, m_c);
    }

    // The EREC functions take no genetic model, so dominant and recessive instances end here.
    if (c.model != MODEL_ADDITIVE) return;
    // EREC: the observed scores, and what the engine keeps of the gene.
    RowTable S_opp(2, static_cast<size_t>(N));
    const double delta = c.binary ? 1.0 : 2.0;
    // The binary form reads the raw genotypes as well as the recoded ones; the quantitative form
    // needs only the recoded x.
    if (c.binary)
        getS_opp(N, K, t.y, x0.get(), x.get(), S_opp.get(), maf.data(), MAF_UB, delta);
    else
        getS_opp_quan(N, K, t.y, x.get(), S_opp.get(), maf.data(), MAF_UB, delta);
    SparseColumn opp[2];
    std::vector<double> w;
    getS_opp_carriers(cr, c.binary, t.y, maf.data(), MAF_UB, delta, w, opp);
    for (int r = 0; r < 2; r++) expect_column(opp[r], S_opp.get()[r], N, "EREC score");

    // Both preparations get this same model, so any difference between e and e_c comes from the
    // form of the gene.
    ResampleModel m;
    m.N = static_cast<int>(N), m.D = static_cast<int>(D), m.binary = c.binary;
    ErecScore e, e_c;
    prepare_erec(m, K, x.get(), x0.get(), maf.data(), MAF_UB, delta, e);
    prepare_erec_carriers(m, cr, maf.data(), MAF_UB, delta, e_c);
    // Vector equality covers length and order, so both forms must list subjects, variants and
    // chunks in the same sequence. The floating-point arrays after them are compared by bits.
    EXPECT_EQ(e_c.subj, e.subj);
    EXPECT_EQ(e_c.start, e.start);
    EXPECT_EQ(e_c.var, e.var);
    EXPECT_EQ(e_c.col_idx, e.col_idx);
    EXPECT_EQ(e_c.miss_idx, e.miss_idx);
    EXPECT_EQ(e_c.chunk_subj, e.chunk_subj);
    EXPECT_EQ(e_c.chunk_place, e.chunk_place);
    expect_same(e_c.x, e.x.data(), "EREC entries");
    expect_same(e_c.var_x, e.var_x.data(), "EREC sums of squares");
    expect_same(e_c.centred_zero, e.centred_zero.data(), "EREC centred zeros");
    expect_same(e_c.chunk_centred, e.chunk_centred.data(), "EREC chunks");
}

// Each genetic model runs with a binary and a quantitative trait, and the additive one with both
// MAF sources for each. The lambda turns the name into the test's suffix, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Models, CarrierForm,
                         testing::Values(FormCase{"AdditiveBinarySampleMaf", true, 1, false, 1},
                                         FormCase{"AdditiveBinaryMapMaf", true, 1, false, 0},
                                         FormCase{"AdditiveQuantDosage", false, 1, true, 0},
                                         FormCase{"AdditiveQuantSampleMaf", false, 1, true, 1},
                                         FormCase{"DominantBinaryDosage", true, 2, true, 0},
                                         FormCase{"DominantQuant", false, 2, false, 1},
                                         FormCase{"RecessiveBinary", true, 3, false, 0},
                                         FormCase{"RecessiveQuant", false, 3, false, 1}),
                         [](const testing::TestParamInfo<FormCase> &i) { return std::string(i.param.name); });

} // namespace
