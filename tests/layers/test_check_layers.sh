#!/bin/bash
# The layer check on a small tree with one fault of each kind: it must name each, and fail.
here=$(dirname "$0")
out=$("$here/check_layers.sh" "$here/fixture/src" "$here/fixture/layers.txt")
status=$?
[ "$status" = 1 ] || { echo "the check exited with status $status, not 1"; exit 1; }
diff <(printf '%s\n' "$out") "$here/fixture/expected.txt"
