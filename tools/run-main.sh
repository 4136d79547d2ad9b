#!/usr/bin/env bash
# Sets up a Debian machine, builds Pagevigil and shows what the watcher sees on a page.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target pvtext
page=${1:-tests/data/short-doctype.html}
echo "== the lines Pagevigil watches on $page"
build/release/tools/pvtext/pvtext "$page"
