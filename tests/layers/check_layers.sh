#!/bin/bash
# check_layers.sh SRC LAYERS: checks the quoted includes of the files under SRC against the
# libraries listed in LAYERS, which the configuration writes: one "<target> source|public|
# internal <path>" line per file of a target and one "<target> link <target>" line per link,
# paths under SRC. It fails, naming each fault, when
#   - a file under SRC belongs to no target, or a quoted include names no header of a target
#     (a path with "..", or one outside SRC);
#   - a file includes an internal header of another target, or a public header includes an
#     internal one (every file that includes the public one would need it);
#   - the includes and links between the targets form a cycle.
set -u
src=$1 layers=$2
[ -d "$src" ] && [ -r "$layers" ] || { echo "usage: check_layers.sh SRC LAYERS" >&2; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# "<file> <included path>" for each quoted include; a path with no folder is the file's own.
(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort) > "$work/files"
while read -r file; do
  sed -nE 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*|\1|p' "$src/$file" |
    while read -r header; do
      case $header in
        */*) echo "$file $header" ;;
        *) case $file in */*) echo "$file ${file%/*}/$header" ;; *) echo "$file $header" ;; esac ;;
      esac
    done
done < "$work/files" > "$work/includes"

awk -v files="$work/files" -v edges="$work/edges" '
  FILENAME == ARGV[1] {
    if ($2 == "link") print $1, $3 > edges
    else { owner[$3] = $1; kind[$3] = $2 }
    next
  }
  { from = $1; to = $2
    if (!(from in owner)) next
    if (!(to in owner)) { printf "%s includes \"%s\", which is no header of a library\n", from, to; bad = 1; next }
    if (owner[from] != owner[to]) {
      print owner[from], owner[to] > edges
      if (kind[to] == "internal") {
        printf "%s includes %s, internal to %s\n", from, to, owner[to]; bad = 1
      }
    } else if (kind[from] == "public" && kind[to] == "internal") {
      printf "%s is public but includes %s, internal to %s\n", from, to, owner[to]; bad = 1
    }
  }
  END {
    while ((getline file < files) > 0)
      if (!(file in owner)) {
        printf "%s belongs to no target (list it in its folder'"'"'s CMakeLists.txt)\n", file; bad = 1
      }
    exit bad
  }' "$layers" "$work/includes"
status=$?

touch "$work/edges"
if ! tsort "$work/edges" > /dev/null 2> "$work/cycle"; then
  echo "the includes and links of the libraries form a cycle:"
  sed -n 's/^tsort: //p' "$work/cycle" | grep -v 'input contains a loop'
  status=1
fi
exit $status
