#!/bin/sh
# Timings of kovra on simulated data sets; `make bench` builds first and then runs this.
#
#   bench/run.sh [scratch-folder]
#
# a. loading plus the single-variant stage (kovra -noRare -com 0.05) on N subjects and M1
#    variants with a quantitative trait and 2 covariates, next to `wc -l` on the same file:
#    the loading pass scores the common variants, so the run reads the file once;
# a2. on the same file, on 1 and 2 threads: the loading pass alone, and the whole
#    single-variant run (loading, null model, tests, result rows), their speeds as ratios to
#    that of `wc -l` on the file, the best of a few interleaved rounds of each, with the CPU
#    seconds (user + system) of the round with the best wall-clock time;
# b. the gene stage on N subjects, M2 variants and G genes, and again with 2 x M2 variants
#    and the same genes (the same gene sizes), which should take about as long; each is
#    also run with -noRare, and the difference of the two is the time of the gene stage.
#
# c. every gene test (T1, T5, MB, VT, SKAT; asymptotic) on N subjects, M1 variants and G3
#    genes with a binary trait and 3 covariates, then with a quantitative trait; each run
#    also with -noRare, the difference being the gene stage.
#
# d. resampling (-resample 1000 -com 0.05) on NR subjects, MR variants and GR genes, binary
#    trait with 3 covariates and quantitative trait: wall time, peak memory, and how many
#    variants and genes ended after each step, read off their resampling p-values (above 0.1
#    after 1,000 resamples, above 0.001 after 100,000, else one million); then on 2 threads,
#    with the same result files.
# (e and g, the engine against the gene-by-gene reference path, are gone with that path:
#    the program no longer has it; the test suite keeps it as the reference that the engine's
#    p-values are checked against, bit for bit, in tests/run/.)
# f. the genotype formats: one data set of NF subjects, MF variants and GF genes (binary trait,
#    2 covariates) as text, bgzipped VCF, BCF and PLINK .bed; for each, loading plus the
#    single-variant stage (-noRare -com 0.05), loading alone (-noRare) and the whole run with
#    the gene tests, whose difference is the gene stage; wall and CPU seconds, peak memory,
#    and whether each format's result files are those of the text file.
# s. scale: PLINK sets of N subjects (each of KOVRA_BENCH_SCALE_N), SM variants and SG genes,
#    5 covariates, binary trait, 0.5% missing, 85% rare variants with MAF log-uniform from
#    0.5/N to 0.01, 8% from 0.01 to 0.05, 7% common; on ST threads: the loading pass (-noRare)
#    and the whole run, whose difference is the gene stage, with its CPU per gene, the peak
#    memory and the system share of the CPU; then -resample 1000 on the first 100 genes for
#    each N of KOVRA_BENCH_SCALE_RN, with the resampling's CPU split between generating the
#    traits, their refits, their null models and the scoring (KOVRA_CPU_SPLIT=1).
# h. saddlepoint p-values: N subjects, M1 variants and G3 genes, binary trait of 2% cases with
#    2 covariates; the single-variant stage (-noRare -com 0.01) and the gene stage, each without
#    and with -spa, as CPU seconds less those of the loading run.
#
# Environment (defaults in brackets):
#   KOVRA_BENCH_N [5000]  KOVRA_BENCH_M1 [100000]  KOVRA_BENCH_M2 [200000]
#   KOVRA_BENCH_G [10000]  KOVRA_BENCH_TRAIT [binary]: trait of the gene-stage data sets
#   KOVRA_BENCH_G3 [5000]: genes of run c
#   KOVRA_BENCH_NR [2000] KOVRA_BENCH_MR [20000] KOVRA_BENCH_GR [1000]: run d
#   KOVRA_BENCH_NF [5000] KOVRA_BENCH_MF [100000] KOVRA_BENCH_GF [5000]: run f
# o. the size of -omnibus: OMNI_P, and OMNI_R of a run with -resample 1000, on null data sets
#    (no causal gene) of NH subjects and GH genes, binary and quantitative: the shares below
#    0.05 and 0.01 beside the binomial 99% interval of the nominal level.
#   KOVRA_BENCH_NH [1000] KOVRA_BENCH_GH [2000]: run o
#   KOVRA_BENCH_SCALE_N ["5000 50000 200000"] KOVRA_BENCH_SCALE_RN ["5000 50000"]
#   KOVRA_BENCH_SCALE_M [20000] KOVRA_BENCH_SCALE_G [1000] KOVRA_BENCH_SCALE_THREADS [2]: run s
#   KOVRA_BENCH_SECTIONS [abcdfsho]: the runs to make, for example "df"
#   KOVRA_BENCH_QUICK=1   small sizes (500 subjects, 5000/10000 variants, 500 genes)
#   KOVRA_BENCH_REPEAT [3]: rounds of run a2, each timing wc -l and the loading pass alone
#   KOVRA_BENCH_DIR       scratch folder (same as the argument)
#   KOVRA_BUILD [build/]  folder holding kovra and kovra-simulate
# The data sets go to the scratch folder, never into the repository. Without a folder a
# new one is made by mktemp under /tmp and removed at the end; a folder given by name is
# kept, and data sets already in it are reused.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_BUILD:-$root/build}
kovra=$build/kovra
simulate=$build/kovra-simulate
for bin in "$kovra" "$simulate"; do
    if [ ! -x "$bin" ]; then
        echo "bench: $bin is missing; run 'make bench', which builds first." >&2
        exit 1
    fi
done

if [ "${KOVRA_BENCH_QUICK:-0}" = 1 ]; then
    N=${KOVRA_BENCH_N:-500} M1=${KOVRA_BENCH_M1:-5000} M2=${KOVRA_BENCH_M2:-10000} G=${KOVRA_BENCH_G:-500}
    G3=${KOVRA_BENCH_G3:-250}
    NR=${KOVRA_BENCH_NR:-300} MR=${KOVRA_BENCH_MR:-2000} GR=${KOVRA_BENCH_GR:-100}
    NF=${KOVRA_BENCH_NF:-500} MF=${KOVRA_BENCH_MF:-5000} GF=${KOVRA_BENCH_GF:-250}
    SN=${KOVRA_BENCH_SCALE_N:-"500 2000"} SRN=${KOVRA_BENCH_SCALE_RN:-"500"}
    SM=${KOVRA_BENCH_SCALE_M:-2000} SG=${KOVRA_BENCH_SCALE_G:-100}
else
    N=${KOVRA_BENCH_N:-5000} M1=${KOVRA_BENCH_M1:-100000} M2=${KOVRA_BENCH_M2:-200000} G=${KOVRA_BENCH_G:-10000}
    G3=${KOVRA_BENCH_G3:-5000}
    NR=${KOVRA_BENCH_NR:-2000} MR=${KOVRA_BENCH_MR:-20000} GR=${KOVRA_BENCH_GR:-1000}
    NF=${KOVRA_BENCH_NF:-5000} MF=${KOVRA_BENCH_MF:-100000} GF=${KOVRA_BENCH_GF:-5000}
    SN=${KOVRA_BENCH_SCALE_N:-"5000 50000 200000"} SRN=${KOVRA_BENCH_SCALE_RN:-"5000 50000"}
    SM=${KOVRA_BENCH_SCALE_M:-20000} SG=${KOVRA_BENCH_SCALE_G:-1000}
fi
ST=${KOVRA_BENCH_SCALE_THREADS:-2}
TRAIT=${KOVRA_BENCH_TRAIT:-binary}
REPEAT=${KOVRA_BENCH_REPEAT:-3}

scratch=${1:-${KOVRA_BENCH_DIR:-}}
if [ -z "$scratch" ]; then
    scratch=$(mktemp -d /tmp/kovra-bench-XXXXXX)
    trap 'rm -rf "$scratch"' EXIT INT TERM
    kept=""
else
    mkdir -p "$scratch"
    kept=1
fi
case "$scratch" in
"$root"|"$root"/*) echo "bench: the scratch folder must lie outside the repository." >&2; exit 1 ;;
esac

# GNU time -v gives the peak memory; without it only the wall-clock time is measured.
if /usr/bin/time -v true >/dev/null 2>&1; then have_time=1; else have_time=0; fi

# measure LABEL LOG COMMAND...: runs COMMAND with its output in LOG; sets secs (wall clock), cpu
# (user plus system seconds, the fairer figure on a shared machine), sys (system seconds),
# rss_mb and status.
measure() {
    label=$1 log=$2
    shift 2
    if [ "$have_time" = 1 ]; then
        status=0
        /usr/bin/time -v -o "$log.time" "$@" >"$log" 2>&1 || status=$?
        secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {
                   n = split($2, t, ":"); s = 0
                   for (i = 1; i <= n; i++) s = s * 60 + t[i]
                   printf "%.2f", s }' "$log.time")
        rss_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log.time")
        cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { printf "%.2f", s }' "$log.time")
        sys=$(awk -F': ' '/System time \(seconds\)/ { printf "%.2f", $2 }' "$log.time")
    else
        start=$(date +%s.%N)
        status=0
        "$@" >"$log" 2>&1 || status=$?
        secs=$(echo "$start $(date +%s.%N)" | awk '{ printf "%.2f", $2 - $1 }')
        rss_mb=n/a cpu=n/a sys=n/a
    fi
    printf '  %-34s %9s s  cpu %8s s  peak %8s MB  exit %s\n' "$label" "$secs" "$cpu" "$rss_mb" "$status"
}

size_mb() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
rate() { awk -v mb="$1" -v s="$2" -v k="$3" 'BEGIN { if (s > 0) printf "%.0f", mb * k / s; else print "-" }'; }

# dataset NAME ARGS...: generates the data set once into $scratch/NAME.
dataset() {
    name=$1
    shift
    dir=$scratch/$name
    if [ ! -f "$dir/.complete" ]; then
        mkdir -p "$dir"
        measure "generate $name" "$dir/simulate.log" "$simulate" -out "$dir" -seed 1 "$@"
        [ "$status" = 0 ] || { cat "$dir/simulate.log" >&2; exit 1; }
        touch "$dir/.complete"
    fi
}

# kovra_run DIR LABEL ARGS...: runs kovra inside DIR/run and tells whether it reached the
# end; while stages are missing it may stop early, and its last line says where.
kovra_run() {
    dir=$1 label=$2
    shift 2
    rm -rf "$dir/run" && mkdir -p "$dir/run"
    cd "$dir/run"
    # shellcheck disable=SC2086 # the genotype source is two words
    measure "$label" kovra.out "$kovra" -pfile ../pheno.txt $geno_args -mfile ../mapping.txt "$@"
    cd "$root"
    if grep -q 'END KOVRA TEST' "$dir/run/kovra.out"; then
        end="ran to the end"
    else
        end="stopped early: $(grep -v '^[[:space:]]*$' "$dir/run/kovra.out" | tail -n 1)"
    fi
    [ -n "$kept" ] && end="$end; output in $dir/run"
    printf '  %-34s %s\n' "" "$end"
}

# The genotype source of kovra_run, relative to DIR/run (section f changes it).
geno_args="-gfile ../geno.txt"

# want X: whether section X is to run (KOVRA_BENCH_SECTIONS, all by default).
want() { case "${KOVRA_BENCH_SECTIONS:-abcdfsho}" in *"$1"*) return 0 ;; esac; return 1; }

echo "kovra benchmarks in $scratch"
echo
if want a; then
echo "a. loading + single-variant stage: N=$N, M=$M1, quantitative trait, 2 covariates"
dataset "single_N${N}_M${M1}" -N "$N" -M "$M1" -G $((M1 / 20)) -trait quant -cov 2
a=$scratch/single_N${N}_M${M1}
mb=$(size_mb "$a/geno.txt")
cat "$a/geno.txt" >/dev/null # same page-cache state for both runs
measure "wc -l geno.txt" "$a/wc.log" wc -l "$a/geno.txt"
wc_secs=$secs
kovra_run "$a" "kovra -noRare -com 0.05" -noRare -com 0.05
echo "  genotype file $mb MB; wc -l $(rate "$mb" "$wc_secs" 1) MB/s;" \
     "kovra $(rate "$mb" "$secs" 1) MB/s over its one pass, speed ratio to wc -l" \
     "$(awk -v w="$wc_secs" -v s="$secs" 'BEGIN { if (s > 0) printf "%.2f", w / s; else print "-" }')"
echo

echo "a2. loading pass alone (kovra -noRare) and the single-variant run (kovra -noRare -com 0.05)"
echo "    against wc -l on the same file, best of $REPEAT rounds; load average $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo n/a)"
# timed CMD...: "WALL CPU" seconds of one run of CMD, output dropped (CPU: user + system, "-"
# without GNU time); stops the bench on failure.
timed() {
    start=$(date +%s.%N)
    if [ "$have_time" = 1 ]; then
        /usr/bin/time -f '%U %S' -o cpu.time "$@" >/dev/null 2>&1 || { echo "bench: '$*' failed" >&2; exit 1; }
        cpu=$(awk 'END { printf "%.2f", $1 + $2 }' cpu.time)
    else
        "$@" >/dev/null 2>&1 || { echo "bench: '$*' failed" >&2; exit 1; }
        cpu=-
    fi
    echo "$start $(date +%s.%N) $cpu" | awk '{ printf "%.3f %s", $2 - $1, $3 }'
}
# least "WALL CPU" BEST: the pair with the smaller wall-clock time.
least() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (b == "" || x[1] + 0 < y[1] + 0) ? a : b }'; }
mkdir -p "$a/load"
cd "$a/load"
wc_best="" load1="" load2="" com1="" com2=""
set -- "$kovra" -pfile ../pheno.txt -gfile ../geno.txt -noRare
round=0
while [ "$round" -lt "$REPEAT" ]; do # rounds interleaved, so that all share the machine's state
    wc_best=$(least "$(timed wc -l ../geno.txt)" "$wc_best")
    load1=$(least "$(timed "$@" -threads 1)" "$load1")
    com1=$(least "$(timed "$@" -com 0.05 -threads 1)" "$com1")
    load2=$(least "$(timed "$@" -threads 2)" "$load2")
    com2=$(least "$(timed "$@" -com 0.05 -threads 2)" "$com2")
    round=$((round + 1))
done
cd "$root"
wc_wall=${wc_best%% *}
# show LABEL "WALL CPU": one line with the speed and the ratio to wc -l.
show() {
    wall=${2%% *} cpu=${2#* }
    printf '  %-38s %7s s  cpu %6s s  %6s MB/s  speed ratio to wc -l %s\n' "$1" "$wall" "$cpu" \
        "$(rate "$mb" "$wall" 1)" "$(awk -v w="$wc_wall" -v s="$wall" 'BEGIN { if (s > 0) printf "%.2f", w / s; else print "-" }')"
}
show "wc -l geno.txt" "$wc_best"
for t in 1 2; do
    eval "show \"kovra loading, -threads $t\" \"\$load$t\""
    eval "show \"kovra -com 0.05 (one pass), -threads $t\" \"\$com$t\""
done
echo "  load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo n/a)"
echo "  (targets: a ratio of at least 0.33 on one thread; the single-variant run one pass, so"
echo "   its ratio near that of the loading pass alone)"
fi
echo

if want b; then
echo "b. gene stage: N=$N, G=$G genes, $TRAIT trait"
for M in "$M2" $((2 * M2)); do
    dataset "gene_N${N}_M${M}_G${G}" -N "$N" -M "$M" -G "$G" -trait "$TRAIT" -cov 2
    b=$scratch/gene_N${N}_M${M}_G${G}
    kovra_run "$b" "kovra loading only, M=$M" -noRare
    load_secs=$secs
    kovra_run "$b" "kovra genes, M=$M ($(size_mb "$b/geno.txt") MB)"
    echo "  gene stage alone (whole run minus loading): $(awk -v a="$secs" -v b="$load_secs" 'BEGIN { printf "%.2f", a - b }') s"
done
fi

echo
if want c; then
echo "c. every gene test: N=$N, M=$M1, G=$G3 genes, 3 covariates"
for trait in binary quant; do
    dataset "tests_N${N}_M${M1}_G${G3}_${trait}" -N "$N" -M "$M1" -G "$G3" -trait "$trait" -cov 3
    c=$scratch/tests_N${N}_M${M1}_G${G3}_${trait}
    kovra_run "$c" "kovra loading only, $trait" -noRare
    load_secs=$secs
    kovra_run "$c" "kovra genes, $trait"
    echo "  gene stage alone (whole run minus loading): $(awk -v a="$secs" -v b="$load_secs" 'BEGIN { printf "%.2f", a - b }') s"
    genes_secs=$secs
    kovra_run "$c" "kovra genes -omnibus, $trait" -omnibus
    echo "  gene stage with -omnibus: $(awk -v a="$secs" -v b="$load_secs" 'BEGIN { printf "%.2f", a - b }') s," \
         "$(awk -v a="$secs" -v b="$genes_secs" -v l="$load_secs" 'BEGIN { printf "%+.0f%%", 100 * (a - b) / (b - l) }') on the gene stage"
done
fi

# steps FILE COLUMN...: counts of the rows whose resampling p-values in the named columns
# ended after 1,000, 100,000 and one million resamples.
steps() {
    file=$1
    shift
    awk -F'\t' -v cols="$*" 'NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i; next }
        { n = split(cols, c, " ")
          for (k = 1; k <= n; k++) { v = $(at[c[k]]); if (v == "NA") continue
            if (v + 0 > 0.1) a[c[k]]++; else if (v + 0 > 0.001) b[c[k]]++; else d[c[k]]++ } }
        END { for (k = 1; k <= n; k++) printf "  %-10s 1e3: %6d  1e5: %6d  1e6: %6d\n", c[k], a[c[k]], b[c[k]], d[c[k]] }' "$file"
}

echo
# keep DIR NAME: saves the result files of the last run in DIR/run as DIR/NAME.*.
keep() { for f in com.out rare.out; do cp "$1/run/$f" "$1/$2.$f"; done; }
# same DIR A B: whether two saved runs wrote the same result files.
same() {
    if cmp -s "$1/$2.rare.out" "$1/$3.rare.out" && cmp -s "$1/$2.com.out" "$1/$3.com.out"; then
        echo "identical"
    else
        echo "DIFFERENT"
    fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

if want d; then
echo "d. resampling: N=$NR, M=$MR, G=$GR genes, 3 covariates, -resample 1000 -com 0.05"
for trait in binary quant; do
    dataset "resample_N${NR}_M${MR}_G${GR}_${trait}" -N "$NR" -M "$MR" -G "$GR" -trait "$trait" -cov 3
    d=$scratch/resample_N${NR}_M${MR}_G${GR}_${trait}
    kovra_run "$d" "kovra -resample 1000, $trait, 1 thread" -resample 1000 -com 0.05
    one=$secs
    keep "$d" one
    steps "$d/run/com.out" P-value_R
    steps "$d/run/rare.out" T1_R T5_R MB_R VT_R EREC_R
    kovra_run "$d" "kovra -resample 1000, $trait, 2 threads" -resample 1000 -com 0.05 -threads 2
    keep "$d" two
    echo "  2 threads: $(ratio "$one" "$secs") x faster than 1; result files $(same "$d" one two)"
done
fi

if want f; then
echo
echo "f. genotype formats: N=$NF, M=$MF, G=$GF genes, binary trait, 2 covariates; load average $(cut -d' ' -f1-3 /proc/loadavg)"
f=$scratch/formats_N${NF}_M${MF}_G${GF}
dataset "formats_N${NF}_M${MF}_G${GF}" -N "$NF" -M "$MF" -G "$GF" -trait binary -cov 2 -vcf geno.vcf.gz -bfile geno
if [ ! -f "$f/geno.bcf.csi" ]; then # the simulator writes one VCF per run: the BCF comes from a second one
    measure "generate BCF" "$f/simulate-bcf.log" "$simulate" -out "$f/bcf" -seed 1 -N "$NF" -M "$MF" -G "$GF" \
        -trait binary -cov 2 -vcf geno.bcf
    [ "$status" = 0 ] || { cat "$f/simulate-bcf.log" >&2; exit 1; }
    mv "$f/bcf/geno.bcf" "$f/bcf/geno.bcf.csi" "$f/" && rm -rf "$f/bcf"
fi
for fmt in text vcf.gz bcf bed; do
    case $fmt in
    text) geno_args="-gfile ../geno.txt" file=geno.txt ;;
    vcf.gz) geno_args="-vcf ../geno.vcf.gz" file=geno.vcf.gz ;;
    bcf) geno_args="-vcf ../geno.bcf" file=geno.bcf ;;
    bed) geno_args="-bfile ../geno" file=geno.bed ;;
    esac
    echo "  $fmt: $file, $(size_mb "$f/$file") MB"
    kovra_run "$f" "loading + single-variant" -noRare -com 0.05
    cp "$f/run/com.out" "$f/$fmt.com.out"
    kovra_run "$f" "loading only" -noRare
    load_secs=$secs load_cpu=$cpu
    kovra_run "$f" "loading + gene tests"
    cp "$f/run/rare.out" "$f/$fmt.rare.out"
    echo "  gene stage alone (whole run minus loading): $(awk -v a="$secs" -v b="$load_secs" 'BEGIN { printf "%.2f", a - b }') s," \
         "cpu $(awk -v a="$cpu" -v b="$load_cpu" 'BEGIN { printf "%.2f", a - b }') s"
    [ "$fmt" = text ] || echo "  result files against the text file's: $(same "$f" text "$fmt")"
done
geno_args="-gfile ../geno.txt"
echo "  load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want s; then
echo
echo "s. scale: PLINK sets of $SM variants and $SG genes, 5 covariates, binary trait, -threads $ST;"
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg)"
# share PART WHOLE: PART as a percentage of WHOLE.
share() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b; else print "-" }'; }
geno_args="-bfile ../geno"
for n in $SN; do
    s=$scratch/scale_N${n}_M${SM}_G${SG}
    dataset "scale_N${n}_M${SM}_G${SG}" -N "$n" -M "$SM" -G "$SG" -trait binary -cov 5 -missing 0.005 \
        -common 0.07 -mono 0 -spectrum biobank -lowfreq 0.08 -notext -bfile geno
    echo "  N=$n: geno.bed $(size_mb "$s/geno.bed") MB"
    kovra_run "$s" "loading pass (-noRare)" -noRare -threads "$ST"
    load_cpu=$cpu load_sys=$sys
    echo "  loading pass: cpu $load_cpu s, $(rate "$(size_mb "$s/geno.bed")" "$load_cpu" 1) MB of .bed per CPU second," \
         "system share $(share "$load_sys" "$load_cpu")"
    kovra_run "$s" "whole run" -threads "$ST"
    echo "  gene stage: cpu $(awk -v a="$cpu" -v b="$load_cpu" 'BEGIN { printf "%.1f", a - b }') s," \
         "$(awk -v a="$cpu" -v b="$load_cpu" -v g="$SG" 'BEGIN { printf "%.1f", 1000 * (a - b) / g }') ms per gene;" \
         "peak $rss_mb MB; system share of the whole run $(share "$sys" "$cpu")"
done
for n in $SRN; do
    s=$scratch/scale_N${n}_M${SM}_G${SG}
    [ -f "$s/.complete" ] || { echo "  N=$n: no data set; add $n to KOVRA_BENCH_SCALE_N"; continue; }
    # The first 100 genes: their mapping rows, with the data set's files one folder up.
    r=$s/first100
    mkdir -p "$r"
    awk '!($1 in seen) { if (++n > 100) exit; seen[$1] = 1 } { print }' "$s/mapping.txt" > "$r/mapping.txt"
    cp "$s/pheno.txt" "$r/pheno.txt"
    geno_args="-bfile ../../geno"
    export KOVRA_CPU_SPLIT=1
    kovra_run "$r" "-resample 1000, 100 genes, N=$n" -resample 1000 -threads "$ST"
    unset KOVRA_CPU_SPLIT
    echo "  cpu $cpu s, peak $rss_mb MB, system share $(share "$sys" "$cpu")"
    # The resampling's thread CPU by phase, for each step and in all.
    grep '^CPU split' "$r/run/kovra.out" | sed 's/^/  /'
    geno_args="-bfile ../geno"
done
geno_args="-gfile ../geno.txt"
fi

if want h; then
echo
echo "h. -spa: N=$N, M=$M1, G=$G3 genes, binary trait of 2% cases, 2 covariates"
dataset "spa_N${N}_M${M1}_G${G3}" -N "$N" -M "$M1" -G "$G3" -trait binary -cases 0.02 -cov 2
h=$scratch/spa_N${N}_M${M1}_G${G3}
kovra_run "$h" "kovra loading only" -noRare
load_cpu=$cpu
kovra_run "$h" "kovra -noRare -com 0.01" -noRare -com 0.01
single_cpu=$cpu
kovra_run "$h" "kovra -noRare -com 0.01 -spa" -noRare -com 0.01 -spa
single_spa_cpu=$cpu
kovra_run "$h" "kovra genes"
gene_cpu=$cpu
kovra_run "$h" "kovra genes -spa" -spa
gene_spa_cpu=$cpu
# added WITHOUT WITH: a stage's CPU seconds (its run less the loading run) and what -spa adds.
added() {
    awk -v a="$1" -v b="$2" -v l="$load_cpu" 'BEGIN { x = a - l; y = b - l
        printf "%.2f s, with -spa %.2f s", x, y; if (x > 0) printf " (%+.0f%%)", 100 * (y - x) / x }'
}
echo "  single-variant stage, CPU: $(added "$single_cpu" "$single_spa_cpu")"
echo "  gene stage, CPU: $(added "$gene_cpu" "$gene_spa_cpu")"
fi

if want o; then
NH=${KOVRA_BENCH_NH:-1000} GH=${KOVRA_BENCH_GH:-2000}
echo
echo "o. size of OMNI_P and OMNI_R on null data sets: N=$NH, G=$GH genes"
# size FILE COLUMN: the shares of the column's p-values below 0.05 and 0.01.
size() {
    echo "  $2:"
    awk -F'\t' -v col="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
        $c != "NA" { n++; if ($c + 0 < 0.05) a++; if ($c + 0 < 0.01) b++ }
        END { for (k = 1; k <= 2; k++) { lv = k == 1 ? 0.05 : 0.01; x = k == 1 ? a : b
                  hw = 2.576 * sqrt(lv * (1 - lv) / n)
                  printf "  below %.2f: %d of %d genes, %.4f; 99%% interval %.4f .. %.4f: %s\n", lv, x, n, x / n,
                         lv - hw, lv + hw, (x / n >= lv - hw && x / n <= lv + hw) ? "inside" : "OUTSIDE" } }' \
        "$1"
}
for trait in binary quant; do
    dataset "null_N${NH}_G${GH}_${trait}" -N "$NH" -M $((3 * GH)) -G "$GH" -trait "$trait" -cov 2 -causal 0
    h=$scratch/null_N${NH}_G${GH}_${trait}
    kovra_run "$h" "kovra genes -omnibus, $trait" -omnibus
    size "$h/run/rare.out" OMNI_P
    kovra_run "$h" "kovra genes -omnibus -resample 1000, $trait" -omnibus -resample 1000
    for col in OMNI_P OMNI_R; do size "$h/run/rare.out" "$col"; done
done
fi

if [ -x "$build/bench/bench_numeric" ]; then
    echo
    echo "numeric kernels"
    "$build/bench/bench_numeric" 2>&1
fi
