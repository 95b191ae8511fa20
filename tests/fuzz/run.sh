#!/bin/sh
# Runs each libFuzzer target for a bounded time.
#   tests/fuzz/run.sh BUILD_DIR SECONDS TARGET...
# The working corpus of a target lives in BUILD_DIR/fuzz/corpus/TARGET, seeded from examples/
# on the first run; the inputs kept in tests/fuzz/regressions/TARGET are replayed first. A
# failing input is written to BUILD_DIR/fuzz/crashes/: once the fault is mended, copy it into
# tests/fuzz/regressions/TARGET so that the unit tests replay it from then on.
set -eu
build=$1 seconds=$2
shift 2
src=$(cd "$(dirname "$0")/../.." && pwd)
ex=$src/examples
work=$build/fuzz
mkdir -p "$work/crashes"
# The targets hand each input to the readers through a scratch file: keep it in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=$(mktemp -d /dev/shm/kovra-fuzz-XXXXXX); else tmp=$(mktemp -d); fi
trap 'rm -rf "$tmp"' EXIT

seed() {
    dir=$work/corpus/$1
    [ -d "$dir" ] && return 0
    mkdir -p "$dir"
    case $1 in
    phenotype) head -n 30 "$ex/pheno.txt" >"$dir/example" ;;
    genotype) head -n 30 "$ex/geno.txt" | cut -f 1-31 >"$dir/example" ;;
    mapping) head -n 40 "$ex/mapping.txt" >"$dir/example" ;;
    weights) head -n 40 "$ex/wfile.txt" >"$dir/example" ;;
    options)
        printf '%s\n' -gfile geno.txt -pfile pheno.txt -mfile mapping.txt -wfile wfile.txt \
            -com 0.05 -msglog msg.log >"$dir/example"
        printf '%s\n' -dominant -MAF 0.01 -MAC 3 -CR 0.9 -resample 2000000 -EREC 1.5 -noRare \
            -ofile o.txt -ofileC c.txt -vtlog v.txt -snplog s.txt -multilog u.txt >"$dir/more" ;;
    esac
}

for t in "$@"; do
    seed "$t"
    mkdir -p "$src/tests/fuzz/regressions/$t"
    echo "fuzz_$t: ${seconds}s"
    TMPDIR=$tmp "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/crashes/$t-" \
        "$work/corpus/$t" "$src/tests/fuzz/regressions/$t" 2>"$work/$t.log" || {
        tail -n 60 "$work/$t.log"
        echo "fuzz_$t failed; the input is in $work/crashes/ (full log: $work/$t.log)"
        exit 1
    }
    grep -E '^stat::number_of_executed_units' "$work/$t.log" || true
done
