/*
 * Reads the phenotype file in one pass into flat vectors, then sizes the trait vector and design
 * matrix from the line count and the width of the first line. Faults are raised at the first bad
 * line, before the matrices are built.
 */
#include "phenotype.h"

#include <cmath>
#include <vector>

#include "text_input.h"

// Trait values within 1e-10 of 0 or 1 become exactly 0 or 1 until the first other value;
// returns 1 when every value is binary.
static int snap_binary_trait(double *y, long n)
{
    for (long i = 0; i < n; i++) {
        // Values snapped before a non-binary one stay snapped: 1e-12, 2.5 leaves 0, 2.5 and
        // returns 0.
        if (std::fabs(y[i]) < 1e-10) y[i] = 0.0;
        else if (std::fabs(y[i] - 1.0) < 1e-10) y[i] = 1.0;
        else return 0;
    }
    return 1;
}

static void read_lines(const std::string &path, PhenoData &out)
{
    InputFile file{"phenotype", path};
    LineReader in(file);
    open_or_fail(in, "fail\nError: Cannot open phenotype file '%s'.\n");

    // One pass: identifier (discarded), trait, covariates; the first line fixes the width.
    std::vector<double> y, cov;
    out.ID.clear();
    std::vector<std::string_view> fields;
    std::string_view line;
    size_t width = 0;
    while (in.next(line)) {
        long at = in.line_no();
        if (in.blank_before()) input_error(file, in.blank_before(), 0, "empty line before more data");
        split_tabs(line, fields);
        check_trailing_tab(file, at, fields);
        if (width == 0) {
            if (fields.size() < 2)
                input_error(file, at, 0, "expected at least 2 fields, found %zu", fields.size());
            width = fields.size();
        } else if (fields.size() != width) {
            input_error(file, at, 0, "expected %zu fields, found %zu", width, fields.size());
        }
        check_words(file, at, fields);
        out.ID.emplace_back(fields[0]);
        y.push_back(field_real(file, at, 2, fields[1]));
        for (size_t k = 2; k < width; k++) cov.push_back(field_real(file, at, static_cast<long>(k) + 1, fields[k]));
    }

    if (y.empty()) input_error(file, 0, 0, "is empty");
    const long N = static_cast<long>(y.size());
    // The identifier and trait columns go and the intercept comes in: 4 fields give P = 3, the
    // intercept and two covariates.
    const long P = width == 0 ? 0 : static_cast<long>(width) - 1;
    out.NROW = N;
    out.NCOL = P;
    out.y = DVec(0, N - 1);
    out.z = DMat(0, N - 1, 0, P - 1);
    for (long i = 0; i < N; i++) {
        out.y[i] = y[i];
        if (P == 0) continue;
        out.z[i][0] = 1.0;
        // cov holds P - 1 values per subject, line after line: with P = 3, subject 2's first
        // covariate is cov[4].
        for (long j = 1; j < P; j++) out.z[i][j] = cov[i * (P - 1) + (j - 1)];
    }

    // Works in place on out.y, so it has to follow the copy above.
    out.BINARY_Y = snap_binary_trait(out.y, N);
}

void read_phenotype(const std::string &path, PhenoData &out)
{
    read_lines(path, out);
}
