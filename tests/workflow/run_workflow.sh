#!/bin/bash
# The Snakemake workflow on the example in 4 parts gives the files of one run (the console
# but for its clock lines). Usage: run_workflow.sh SOURCE_DIR KOVRA KOVRA_MERGE
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: run_workflow.sh SOURCE_DIR KOVRA KOVRA_MERGE"
    exit 1
fi
src=$1
kovra=$2
merge=$3
if ! command -v snakemake > /dev/null; then
    echo "snakemake is not installed (make deps installs it)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$src/examples"

{
    echo "kovra: '$kovra'"
    echo "kovra_merge: '$merge'"
    echo "outdir: sharded"
    echo "parts: 4"
    echo "inputs:"
    echo "  pfile: '$ex/pheno.txt'"
    echo "  gfile: '$ex/geno.txt'"
    echo "  mfile: '$ex/mapping.txt'"
    echo "  wfile: '$ex/wfile.txt'"
    echo 'options: ["-com", "0.05", "-msglog", "msg.log"]'
} > "$work/config.yaml"
snakemake -s "$src/workflow/Snakefile" --directory "$work" --configfile "$work/config.yaml" --cores 2 --quiet

mkdir "$work/one"
(cd "$work/one" && "$kovra" -pfile "$ex/pheno.txt" -gfile "$ex/geno.txt" -mfile "$ex/mapping.txt" \
    -wfile "$ex/wfile.txt" -com 0.05 -msglog msg.log > kovra.log)

status=0
if ! diff <(ls "$work/one") <(ls "$work/sharded/merged"); then
    echo "the merged folder holds other files than one run"
    status=1
fi
clock='[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}'
for f in "$work/one"/*; do
    name=$(basename "$f")
    if [ "$name" = kovra.log ]; then
        diff <(sed -E "s/$clock/<clock>/" "$f") <(sed -E "s/$clock/<clock>/" "$work/sharded/merged/$name") || status=1
    else
        cmp "$f" "$work/sharded/merged/$name" || status=1
    fi
done
if [ $status = 0 ]; then
    echo "merged files equal one run: $(ls "$work/one" | tr '\n' ' ')"
fi
exit $status
