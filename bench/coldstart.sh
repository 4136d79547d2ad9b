#!/usr/bin/env bash
# From a cold start: the whole pvtext process (read, parse, format, write the lines) against one
# libxml2 parse and one gumbo parse, each in a fresh process of its own (bench/peer_parse.c
# reads the file and parses it once), on one page made of the corpus COPIES times over (four
# times: some 24 MB). Prints the best and the median of RUNS runs, the peak resident set, and
# the ratios.
#
#   bench/coldstart.sh [COPIES] [RUNS]   defaults: 4 copies, 15 runs
#   PVTEXT=... PEER=... bench/coldstart.sh   time those builds instead of building them
set -euo pipefail
cd "$(dirname "$0")/.."

copies=${1:-4}
runs=${2:-15}

tools/bootstrap.sh bench
source bench/common.sh
bench_programs peer
bench_corpus coldstart.sh

page=$(mktemp --suffix=.html)
peakfile=$(mktemp)
trap 'rm -f "$page" "$peakfile"' EXIT
pages=("$corpus"/*.html)
for ((i = 0; i < copies; i++)); do cat "${pages[@]}" >>"$page"; done
bytes=$(stat -c %s "$page")

# One run of a command line: wall microseconds and peak KiB.
one() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$peakfile" -f '%M' "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -1 "$peakfile")"
}

declare -A times peaks
tools=(pvtext libxml2 gumbo)
# Interleaved, so that the machine's load falls on all three alike.
for ((r = 0; r < runs; r++)); do
  for tool in "${tools[@]}"; do
    case $tool in
      pvtext) result=$(one "$pvtext" "$page") ;;
      *) result=$(one "$peer" "$tool" "$page") ;;
    esac
    times[$tool]+="${result% *} "
    peaks[$tool]=${result#* }
  done
done

echo "machine: $(nproc) cores; page of $bytes bytes; $runs runs each, interleaved"
printf '%-8s %10s %10s %12s %8s %14s\n' program "best ms" "median ms" "peak MB" "x page" "median/pvtext"
median_of() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
best_of() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -1; }
pv_median=$(median_of "${times[pvtext]}")
for tool in "${tools[@]}"; do
  best=$(best_of "${times[$tool]}")
  median=$(median_of "${times[$tool]}")
  awk -v t="$tool" -v b="$best" -v m="$median" -v k="${peaks[$tool]}" -v size="$bytes" -v p="$pv_median" \
    'BEGIN { printf "%-8s %10.1f %10.1f %12.1f %8.2f %13.2fx\n", t, b / 1000, m / 1000, k * 1024 / 1e6, k * 1024 / size, m / p }'
done
