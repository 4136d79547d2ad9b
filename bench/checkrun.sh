#!/usr/bin/env bash
# The corpus check runs (bench/checkrun_bench.cpp) on one core and on eight (taskset), one
# after the other in one call, so that the two figures share the machine's load; any further
# arguments go to the benchmark (e.g. --benchmark_filter='pages:2000/').
#
#   bench/checkrun.sh [ARGS...]
#   BENCH=... bench/checkrun.sh   time that build instead of building it
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh bench
bench=${BENCH:-}
if [ -z "$bench" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target checkrun_bench >/dev/null
  bench=build/release/bench/checkrun_bench
fi
echo "machine: $(nproc) cores"
for cores in 0 0-7; do
  echo "== cores $cores"
  taskset -c "$cores" "$bench" "$@" 2>&1 | grep -E '^BM_|error'
done
