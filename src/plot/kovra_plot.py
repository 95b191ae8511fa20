#!/usr/bin/python3
"""kovra-plot RESULT_FILE...: a QQ plot of every p-value column of KOVRA result files.

Each plot is written as PNG next to its result file (rare.out gives rare.out.T1_P.qq.png),
with the 95% band of the expected order statistics and the genomic inflation factor lambda
(the median chi-square over its expected value) in the title. The factors are printed as a
table on standard output. Debian's python3 is named on purpose: its matplotlib and numpy
come from the system packages.
"""
import os
import sys
from statistics import NormalDist

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt
import numpy as np

# Median of the chi-square distribution with one degree of freedom (0.4549...).
CHISQ_MEDIAN = NormalDist().inv_cdf(0.75) ** 2
# Ranks beyond this many are thinned for the band and the plot; the lambda uses them all.
MAX_POINTS = 4000
BAND_DRAWS = 2000


def is_pvalue_column(name):
    return name.endswith("_P") or name.endswith("_R") or name in ("P-value", "P-value_R")


def read_columns(path):
    """The p-value columns of a result file: {name: [p, ...]} without the NA values."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\r\n").split("\t")
        if len(header) < 2:
            raise ValueError(f"'{path}' has no header of a result file")
        wanted = [(i, name) for i, name in enumerate(header) if is_pvalue_column(name)]
        columns = {name: [] for _, name in wanted}
        for number, line in enumerate(f, start=2):
            fields = line.rstrip("\r\n").split("\t")
            if len(fields) != len(header):
                raise ValueError(f"'{path}' line {number}: expected {len(header)} fields, found {len(fields)}")
            for i, name in wanted:
                if fields[i] == "NA":
                    continue
                p = float(fields[i])
                if not 0.0 <= p <= 1.0:
                    raise ValueError(f"'{path}' line {number}: {name} '{fields[i]}' is not a p-value")
                columns[name].append(p)
    if not wanted:
        raise ValueError(f"'{path}' has no p-value column")
    return columns


def chi_square(p):
    """The one-degree chi-square of a two-sided p-value (p = 0 counts as the smallest double)."""
    z = NormalDist().inv_cdf(max(p, sys.float_info.min) / 2.0)
    return z * z


def inflation(pvalues):
    return float(np.median([chi_square(p) for p in pvalues])) / CHISQ_MEDIAN


def plotted_ranks(n):
    """1-based ranks to draw: all of them, or every low rank and log-spaced high ones."""
    if n <= MAX_POINTS:
        return np.arange(1, n + 1)
    return np.unique(np.geomspace(1, n, MAX_POINTS).round().astype(int))


def qq_plot(pvalues, title, out_path):
    n = len(pvalues)
    ranks = plotted_ranks(n)
    observed = np.sort(np.maximum(np.asarray(pvalues), sys.float_info.min))[ranks - 1]
    expected = (ranks - 0.5) / n
    # The i-th smallest of n uniform p-values follows Beta(i, n - i + 1).
    rng = np.random.default_rng(1)
    draws = rng.beta(ranks[:, None], (n - ranks + 1)[:, None], size=(len(ranks), BAND_DRAWS))
    low, high = np.quantile(draws, [0.025, 0.975], axis=1)

    x = -np.log10(expected)
    fig, ax = plt.subplots(figsize=(5, 5), dpi=100)
    ax.fill_between(x, -np.log10(high), -np.log10(low), color="0.85", label="95% band")
    ax.plot(x, x, color="0.4", linewidth=1)
    ax.scatter(x, -np.log10(observed), s=8, color="tab:blue")
    ax.set_xlabel("expected -log10(p)")
    ax.set_ylabel("observed -log10(p)")
    ax.set_title(title)
    ax.legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(out_path, format="png")
    plt.close(fig)


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "-help", "--help"):
        print("Usage: kovra-plot RESULT_FILE...\n"
              "QQ plot of each p-value column (RESULT_FILE.<column>.qq.png) and its inflation factor lambda.")
        return 0 if len(argv) >= 2 else 1
    rows = []
    for path in argv[1:]:
        try:
            columns = read_columns(path)
        except (OSError, ValueError, UnicodeDecodeError) as e:
            print(f"Error: {e}" if isinstance(e, ValueError) else f"Error: Cannot read '{path}'.", file=sys.stderr)
            return 1
        for name, pvalues in columns.items():
            if not pvalues:
                rows.append((path, name, 0, "NA", ""))
                continue
            lam = inflation(pvalues)
            png = f"{path}.{name}.qq.png"
            qq_plot(pvalues, f"{os.path.basename(path)} {name}: lambda = {lam:.4f} (n = {len(pvalues)})", png)
            rows.append((path, name, len(pvalues), f"{lam:.4f}", png))
    print("FILE\tTEST\tN\tLAMBDA\tPLOT")
    for row in rows:
        print("\t".join(str(v) for v in row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
