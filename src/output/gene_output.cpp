/*
 * Drives the gene result table from one static list of columns, each with a presence condition, a
 * format kind and functions that read its value from a gene's result. Header, row and p-value list
 * all walk that list through the same presence test, so their order and selection agree as long as
 * they get the same configuration. A value can be tied to an asymptotic p-value and then turns
 * into NA with it. The files are created before the gene loop and finished once the gene stage
 * ends.
 */
#include "gene_output.h"

#include <cmath>

#include "format.h"
#include "result_files.h"
#include "text_file.h"

namespace {

// When a column of the gene result file is present.
enum class Present { always, mb, max_test, resampling, resampling_mb, resampling_erec, omnibus,
                     omnibus_resampling, effects, effects_mb };

// How a column's value is written.
enum class Kind { pvalue, score_u, score_v, score_z, mac, effect };

// One column: its name, when it is present, its value, and the asymptotic p-value whose NA
// it follows (nullptr: only its own value decides).
struct GeneColumn {
    const char *name;
    Present present;
    Kind kind;
    double (*value)(const GeneResult &);
    // Scores start at 0 in GeneResult, so without this link an untested burden would show U, V and
    // Z as real zeros, and its effect would be 0 / 0.
    double (*follows)(const GeneResult &);
};

// The index T is 0 for T1, 1 for T5 and 2 for MB. As a template argument it gives each column its
// own plain function, whose address fits the table's function pointers.
template <int T> double p(const GeneResult &r) { return r.pvalue[T]; }
template <int T> double perm(const GeneResult &r) { return r.pvalue_perm[T]; }
template <int T> double u(const GeneResult &r) { return r.U[T]; }
template <int T> double v(const GeneResult &r) { return r.V[T]; }
template <int T> double z(const GeneResult &r) { return r.Z[T]; }
template <int T> double mac(const GeneResult &r) { return r.mac_fix[T]; }
double vt(const GeneResult &r) { return r.pvalue_vt; }
double skat(const GeneResult &r) { return r.pvalue_skat; }
double multi(const GeneResult &r) { return r.pvalue_multi; }
double perm_vt(const GeneResult &r) { return r.pvalue_perm_vt; }
double erec_p(const GeneResult &r) { return r.pvalue_opp; }
double skato(const GeneResult &r) { return r.pvalue_skato; }
double acatv(const GeneResult &r) { return r.pvalue_acatv; }
double omni(const GeneResult &r) { return r.pvalue_omni; }
double perm_skat(const GeneResult &r) { return r.pvalue_perm_skat; }
double perm_skato(const GeneResult &r) { return r.pvalue_perm_skato; }
double perm_acatv(const GeneResult &r) { return r.pvalue_perm_acatv; }
double perm_omni(const GeneResult &r) { return r.pvalue_perm_omni; }
// The score-based one-step estimate of a burden's effect and its standard error.
template <int T> double beta(const GeneResult &r) { return r.U[T] / r.V[T]; }
// With U = 6 and V = 4, beta gives 1.5 and this gives 0.5. append_value reads them only when the
// burden's asymptotic p-value was computed.
template <int T> double se(const GeneResult &r) { return 1 / std::sqrt(r.V[T]); }

// The columns in file order. MB's columns exist under the additive model only.
const GeneColumn columns[] = {
    {"T1_P", Present::always, Kind::pvalue, p<0>, nullptr},
    {"T5_P", Present::always, Kind::pvalue, p<1>, nullptr},
    {"MB_P", Present::mb, Kind::pvalue, p<2>, nullptr},
    {"VT_P", Present::always, Kind::pvalue, vt, nullptr},
    {"SKAT_P", Present::always, Kind::pvalue, skat, nullptr},
    {"MAX_P", Present::max_test, Kind::pvalue, multi, nullptr},
    {"T1_R", Present::resampling, Kind::pvalue, perm<0>, p<0>},
    {"T5_R", Present::resampling, Kind::pvalue, perm<1>, p<1>},
    {"MB_R", Present::resampling_mb, Kind::pvalue, perm<2>, p<2>},
    {"VT_R", Present::resampling, Kind::pvalue, perm_vt, vt},
    {"EREC_R", Present::resampling_erec, Kind::pvalue, erec_p, nullptr},
    {"SKATO_P", Present::omnibus, Kind::pvalue, skato, nullptr},
    {"ACATV_P", Present::omnibus, Kind::pvalue, acatv, nullptr},
    {"OMNI_P", Present::omnibus, Kind::pvalue, omni, nullptr},
    {"SKAT_R", Present::omnibus_resampling, Kind::pvalue, perm_skat, skat},
    {"SKATO_R", Present::omnibus_resampling, Kind::pvalue, perm_skato, skato},
    {"ACATV_R", Present::omnibus_resampling, Kind::pvalue, perm_acatv, acatv},
    {"OMNI_R", Present::omnibus_resampling, Kind::pvalue, perm_omni, nullptr},
    {"T1_U", Present::always, Kind::score_u, u<0>, p<0>},
    {"T1_V", Present::always, Kind::score_v, v<0>, p<0>},
    {"T1_Z", Present::always, Kind::score_z, z<0>, p<0>},
    {"T5_U", Present::always, Kind::score_u, u<1>, p<1>},
    {"T5_V", Present::always, Kind::score_v, v<1>, p<1>},
    {"T5_Z", Present::always, Kind::score_z, z<1>, p<1>},
    {"MB_U", Present::mb, Kind::score_u, u<2>, p<2>},
    {"MB_V", Present::mb, Kind::score_v, v<2>, p<2>},
    {"MB_Z", Present::mb, Kind::score_z, z<2>, p<2>},
    {"T1_MAC", Present::always, Kind::mac, mac<0>, nullptr},
    {"T5_MAC", Present::always, Kind::mac, mac<1>, nullptr},
    {"MB_MAC", Present::mb, Kind::mac, mac<2>, nullptr},
    {"T1_BETA", Present::effects, Kind::effect, beta<0>, p<0>},
    {"T1_SE", Present::effects, Kind::effect, se<0>, p<0>},
    {"T5_BETA", Present::effects, Kind::effect, beta<1>, p<1>},
    {"T5_SE", Present::effects, Kind::effect, se<1>, p<1>},
    {"MB_BETA", Present::effects_mb, Kind::effect, beta<2>, p<2>},
    {"MB_SE", Present::effects_mb, Kind::effect, se<2>, p<2>},
};

// Depends on the configuration alone, not on a gene's result, so a row keeps the header's columns
// and a missing value becomes NA instead of a shorter row.
bool present(const RunConfig &cfg, Present when)
{
    const bool additive = cfg.MODEL == MODEL_ADDITIVE;
    switch (when) {
    case Present::always: return true;
    case Present::mb: return additive;
    case Present::max_test: return additive && cfg.mwf;
    case Present::resampling: return cfg.PERM_FLAG;
    case Present::resampling_mb:
    case Present::resampling_erec: return additive && cfg.PERM_FLAG;
    case Present::omnibus: return cfg.omnibus;
    case Present::omnibus_resampling: return cfg.omnibus && cfg.PERM_FLAG;
    case Present::effects: return cfg.effects;
    case Present::effects_mb: return additive && cfg.effects;
    }
    return false;
}

// The link is tested first, so the value function is not called for a linked column whose
// asymptotic p-value is missing. T1_R, for instance, shows NA beside a missing T1_P even when it
// holds a number itself.
void append_value(std::string &line, const GeneColumn &c, const GeneResult &r)
{
    // A column that follows an asymptotic p-value is "NA" beside an uncomputed one; a
    // p-value is "NA" when it was not computed itself (never the mark as a number).
    if (c.follows && !pvalue_ok(c.follows(r))) {
        line += "\tNA";
        return;
    }
    const double x = c.value(r);
    switch (c.kind) {
    case Kind::pvalue: append_pvalue(line, x); break;
    case Kind::score_u:
    case Kind::score_v: append_field(line, "%.9E", x); break;
    case Kind::score_z:
    case Kind::effect: append_field(line, "%.4E", x); break;
    // The value began as an int in GeneResult and was widened to double to fit the common function
    // signature, so the cast back is exact; %d needs an int.
    case Kind::mac: append_field(line, "%d", static_cast<int>(x)); break;
    }
}

} // namespace

std::string gene_header(const RunConfig &cfg)
{
    std::string h = "GENE_ID";
    for (const GeneColumn &c : columns)
        if (present(cfg, c.present)) h += std::string("\t") + c.name;
    return h + "\n";
}

std::string gene_row(const RunConfig &cfg, const GeneResult &r)
{
    // The widest field, "\t-1.234567890E+100", sets the room reserved per column.
    constexpr size_t FIELD_ROOM = 19;
    // With no switch on and a model other than additive, 12 columns are present, so a five-letter
    // gene name reserves 5 + 1 + 19 * 12 = 234 bytes, the 1 being the newline.
    size_t fields = 0;
    for (const GeneColumn &c : columns) fields += present(cfg, c.present);
    std::string line;
    line.reserve(r.geneID.size() + 1 + FIELD_ROOM * fields);
    line += r.geneID;
    for (const GeneColumn &c : columns)
        if (present(cfg, c.present)) append_value(line, c, r);
    line += '\n';
    return line;
}

// Applies the same link rule as append_value but yields numbers instead of text. The names point
// to string literals, so the pairs stay usable after the result is gone.
void gene_pvalues(const RunConfig &cfg, const GeneResult &r, std::vector<std::pair<const char *, double>> &out)
{
    out.clear();
    for (const GeneColumn &c : columns)
        if (c.kind == Kind::pvalue && present(cfg, c.present))
            out.emplace_back(c.name, c.follows && !pvalue_ok(c.follows(r)) ? PVALUE_NOT_COMPUTED : c.value(r));
}

// The result file comes last: a log that cannot be created stops the run before the result file is
// touched.
void create_gene_files(const RunConfig &cfg)
{
    write_text_or_stop(cfg.vtlog, "", false, SCORE_LOG_CANNOT);
    write_text_or_stop(cfg.skatlog, "", false, SCORE_LOG_CANNOT);
    if (cfg.mwf) write_text_or_stop(cfg.multilog, "", false, MULTI_LOG_CANNOT);
    write_text_or_stop(cfg.output, gene_header(cfg), false, OUTPUT_CANNOT);
}

// Takes the same mwf test as the creation, so multilog is finished only where it was created.
void finish_gene_files(const RunConfig &cfg)
{
    finish_output(cfg.vtlog);
    finish_output(cfg.skatlog);
    if (cfg.mwf) finish_output(cfg.multilog);
    finish_output(cfg.output);
}
