#!/usr/bin/env bash
# Peak memory of PageToLines (maximum resident set, /usr/bin/time -v) on pages of 10 and 24 MiB
# of concatenated corpus pages, on each hostile page at the size the adversarial cases name, and
# on 8 MiB of one small element repeated. "peak" is the whole process's maximum resident set
# (the page included) as a multiple of the page.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh bench
# PROBE names a pagetext_mem already built; otherwise the release preset builds one.
probe=${PROBE:-}
if [ -z "$probe" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pagetext_mem >/dev/null
  probe=build/release/bench/pagetext_mem
fi

measure() {
  local out
  out=$( { /usr/bin/time -v "$probe" "$@" 1>&3; } 2>&1 3>&1 )
  echo "$* : $(grep -E '^page' <<<"$out"); max RSS $(grep 'Maximum resident' <<<"$out" | awk '{print $NF}') KiB"
}

echo "machine: $(nproc) cores"
measure --corpus 10
measure --corpus 24
measure --hostile NestedInline 1000000
measure --hostile UnmatchedEndTags 200000
measure --hostile BigText 20000000
measure --hostile ManyAttributes 100000
measure --hostile ParagraphsInInline 100000
measure --repeat '<p>x' 8
measure --repeat '<b>' 8
measure --repeat '<tr><td>a' 8
# Past the conversion's budget (1 GiB in a 64-bit build) the page is skipped, never held whole.
measure --repeat '<p>x' 64
