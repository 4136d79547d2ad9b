#!/usr/bin/env bash
# From a cold start, page by page: every corpus page converted by pvtext in a process of its
# own, beside one libxml2 parse and one gumbo parse per page in fresh processes
# (bench/peer_parse.c), the three interleaved over RUNS rounds; and the CPU time of one
# process on a 5-byte page, averaged over 200 processes of each program, and the shared
# objects each maps for it.
#
#   bench/coldstart_pages.sh [RUNS]   default: 10 rounds
#   PVTEXT=... PEER=... bench/coldstart_pages.sh   time those builds instead of building them
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}

tools/bootstrap.sh bench
source bench/common.sh
bench_programs peer
bench_corpus coldstart_pages.sh
pages=("$corpus"/*.html)
tiny=$(mktemp --suffix=.html)
cpufile=$(mktemp)
trap 'rm -f "$tiny" "$cpufile"' EXIT
printf '<p>x\n' >"$tiny"

run_tool() {  # tool file
  case $1 in
    pvtext) "$pvtext" "$2" ;;
    *) "$peer" "$1" "$2" ;;
  esac
}

# Wall microseconds of one program over every page, each page its own process.
all_pages() {
  local start end
  start=$(date +%s%N)
  for page in "${pages[@]}"; do run_tool "$1" "$page" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

declare -A times
tools=(pvtext libxml2 gumbo)
for ((r = 0; r < runs; r++)); do
  for tool in "${tools[@]}"; do times[$tool]+="$(all_pages "$tool") "; done
done

median_of() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
echo "machine: $(nproc) cores; ${#pages[@]} pages, each in its own process; $runs rounds, interleaved"
pv_median=$(median_of "${times[pvtext]}")
printf '%-8s %12s %16s\n' program "median ms" "pvtext/program"
for tool in "${tools[@]}"; do
  median=$(median_of "${times[$tool]}")
  awk -v t="$tool" -v m="$median" -v p="$pv_median" 'BEGIN { printf "%-8s %12.1f %15.2fx\n", t, m / 1000, p / m }'
done

# CPU of one process on a 5-byte page: user + system time of 200 processes, interleaved in
# blocks of 20.
declare -A cpu
for ((block = 0; block < 10; block++)); do
  for tool in "${tools[@]}"; do
    /usr/bin/time -o "$cpufile" -f '%U %S' bash -c "for i in \$(seq 20); do $(declare -f run_tool); pvtext='$pvtext' peer='$peer' run_tool $tool '$tiny' >/dev/null; done"
    cpu[$tool]=$(awk -v before="${cpu[$tool]:-0}" '{print before + $1 + $2}' "$cpufile")
  done
done
echo "5-byte page, CPU per process (the shell loop's own share included alike):"
for tool in "${tools[@]}"; do
  awk -v t="$tool" -v c="${cpu[$tool]}" 'BEGIN { printf "%-8s %8.2f ms\n", t, c * 1000 / 200 }'
done

# The shared objects each program maps for the 5-byte page in a UTF-8 locale, by the dynamic
# loader's trace (one "calling init" per object, the loader itself included).
echo "5-byte page, shared objects mapped (LC_ALL=C.UTF-8):"
for tool in "${tools[@]}"; do
  names=$(LC_ALL=C.UTF-8 LD_DEBUG=files run_tool "$tool" "$tiny" 2>&1 >/dev/null | sed -n 's/.*calling init: //p' | xargs -r -n1 basename)
  printf '%-8s %3d  %s\n' "$tool" "$(grep -c . <<<"$names")" "$(tr '\n' ' ' <<<"$names")"
done
