#!/usr/bin/env bash
# Sets up a Debian machine and runs every test: the debug build's tests, a build of every target
# optimised, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, the 32-bit
# Windows build (MinGW-w64) with its tests run through Wine, the .deb and the Windows .zip
# unpacked and tried, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh

jobs=${PV_JOBS:-$(nproc)}
fuzz_seconds=${PV_FUZZ_SECONDS:-20}

echo "== debug build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# Everything in the optimised build too (tests and benchmarks included): GCC warns at -O3
# about code that the debug build lets pass.
echo "== release build (every target) and its .deb"
cmake --preset release
cmake --build --preset release -j "$jobs"
(cd build/release && cpack)

echo "== sanitizer build and tests"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== 32-bit Windows build (MinGW-w64) and its tests under Wine"
wine_start=$(date +%s)
cmake --preset mingw
cmake --build --preset mingw -j "$jobs"
tools/run-wine-tests.sh -j "$jobs"
echo "-- Windows build and Wine tests: $(($(date +%s) - wine_start)) s"

echo "== the packages, unpacked and tried"
(cd build/mingw && cpack)
version=$(sed -n 's/^#define PV_VERSION "\(.*\)"$/\1/p' build/release/include/pagevigil/Version.h)
tools/check-packages.sh "build/release/packages/pagevigil_${version}_$(dpkg --print-architecture).deb" \
  "build/mingw/packages/pagevigil-${version}-win32.zip"

echo "== fuzz targets, ${fuzz_seconds}s each"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target fuzz_all
for target in build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds=fuzz/seeds/${name%_fuzz}
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "-- $name"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=1 "${dirs[@]}" 2>&1 | tail -n 12
  rm -rf "$corpus"
done

echo "== all tests passed"
