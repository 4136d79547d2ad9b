#!/usr/bin/env bash
# Whether two pvtext builds give byte-identical lines: every corpus page and every fuzz seed,
# read in the encoding it declares and in each of the code pages UTF-8, windows-1252,
# windows-1251 and windows-932 (--codepage). Prints each difference and a count; exits 1
# when there is one.
#
#   tools/same-lines.sh OLD_PVTEXT NEW_PVTEXT [CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

old=${1:?usage: same-lines.sh OLD_PVTEXT NEW_PVTEXT [CORPUS_DIR]}
new=${2:?usage: same-lines.sh OLD_PVTEXT NEW_PVTEXT [CORPUS_DIR]}
corpus=${3:-${PV_CORPUS_DIR:-../shared/corpus/pages}}
files=()
[ -d "$corpus" ] && files+=("$corpus"/*)
while IFS= read -r -d '' seed; do files+=("$seed"); done < <(find fuzz/seeds -type f -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "same-lines.sh: no pages: no corpus at $corpus and no fuzz seeds" >&2
  exit 2
fi
a=$(mktemp)
b=$(mktemp)
trap 'rm -f "$a" "$b"' EXIT
compared=0
differ=0
for file in "${files[@]}"; do
  for codepage in "" UTF-8 windows-1252 windows-1251 windows-932; do
    args=()
    [ -n "$codepage" ] && args=(--codepage "$codepage")
    "$old" "${args[@]}" "$file" >"$a" 2>/dev/null || true
    "$new" "${args[@]}" "$file" >"$b" 2>/dev/null || true
    compared=$((compared + 1))
    if ! cmp -s "$a" "$b"; then
      differ=$((differ + 1))
      echo "differ: $file ${codepage:-(declared encoding)}"
    fi
  done
done
echo "$compared conversions of ${#files[@]} files, $differ with other lines"
[ "$differ" -eq 0 ]
