#!/usr/bin/env bash
# Times `pvtext FILE` against `lynx -dump`, `w3m -dump` and `html2text` as whole processes on
# the corpus pages, and each program's start-up (the same run on an empty page) beside it.
# Installs the three peers (tools/bootstrap.sh bench); builds pvtext from the release preset.
# The pages are those of PV_CORPUS_DIR (the environment, else the release build's setting).
#
#   bench/peers.sh [RUNS]        RUNS passes over all pages per program (default 5), best kept
#   PVTEXT=path/to/pvtext bench/peers.sh    times that build instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}

tools/bootstrap.sh bench

source bench/common.sh
# PVTEXT names a pvtext already built; otherwise the release preset builds one.
bench_programs

bench_corpus peers.sh

pages=("$corpus"/*.html)
bytes=$(cat "${pages[@]}" | wc -c)
empty=$(mktemp --suffix=.html)
trap 'rm -f "$empty"' EXIT

# The command line of each program for one page ($1).
run_one() {
  local tool=$1 page=$2
  case $tool in
    pvtext) "$pvtext" "$page" ;;
    lynx) lynx -dump -force_html -nolist "$page" ;;
    w3m) w3m -dump -T text/html "$page" ;;
    html2text) html2text "$page" ;;
  esac
}

# Best of $runs passes of `tool` over the given pages, in nanoseconds.
best_ns() {
  local tool=$1 best=0
  shift
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s%N)
    for page in "$@"; do run_one "$tool" "$page" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ "$best" -eq 0 ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
  done
  echo "$best"
}

echo "machine: $(nproc) cores; ${#pages[@]} pages, $bytes bytes; best of $runs passes"
printf '%-10s %12s %10s %12s %14s %10s\n' program "total ms" "MB/s" "ms per page" "start-up ms" "time/pvtext"
declare -A total
for tool in pvtext lynx w3m html2text; do
  total[$tool]=$(best_ns "$tool" "${pages[@]}")
done
for tool in pvtext lynx w3m html2text; do
  ns=${total[$tool]}
  startup_runs=()
  for ((i = 0; i < 20; i++)); do startup_runs+=("$empty"); done
  startup=$(best_ns "$tool" "${startup_runs[@]}")
  awk -v t="$tool" -v ns="$ns" -v b="$bytes" -v n="${#pages[@]}" -v s="$startup" -v p="${total[pvtext]}" \
    'BEGIN { printf "%-10s %12.1f %10.1f %12.2f %14.2f %9.2fx\n", t, ns / 1e6, b / (ns / 1e9) / 1e6, ns / 1e6 / n, s / 20 / 1e6, ns / p }'
done
