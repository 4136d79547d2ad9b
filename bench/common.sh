# Sourced by the benchmark scripts (bench/*.sh), from the repository's root: what they share.

# Sets `pvtext` (and `peer` when `$1` is "peer") to PVTEXT / PEER from the environment, or to
# what the release preset builds for them.
bench_programs() {
  pvtext=${PVTEXT:-}
  peer=${PEER:-}
  local targets=()
  [ -z "$pvtext" ] && targets+=(pvtext)
  [ "${1:-}" = peer ] && [ -z "$peer" ] && targets+=(peer_parse)
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target "${targets[@]}" >/dev/null
  fi
  pvtext=${pvtext:-build/release/tools/pvtext/pvtext}
  peer=${peer:-build/release/bench/peer_parse}
}

# Sets `corpus` to the page corpus: PV_CORPUS_DIR from the environment, else the release
# build's setting; without one, says so in the name of script `$1` and exits with 2.
bench_corpus() {
  corpus=${PV_CORPUS_DIR:-}
  if [ -z "$corpus" ] && [ -f build/release/CMakeCache.txt ]; then
    corpus=$(sed -n 's/^PV_CORPUS_DIR:PATH=//p' build/release/CMakeCache.txt)
  fi
  if [ -z "$corpus" ] || [ ! -d "$corpus" ]; then
    echo "$1: no page corpus: set PV_CORPUS_DIR (environment or cmake -DPV_CORPUS_DIR=...)" >&2
    exit 2
  fi
}
