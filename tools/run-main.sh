#!/usr/bin/env bash
# Sets up a Debian machine, builds Pagevigil and starts plugdeck-host with the plug-in.
# Without a display it says so and runs the scripted tour on offscreen Qt instead.
# Arguments are passed to plugdeck-host (see build/release/bin/plugdeck-host --help).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${PV_JOBS:-$(nproc)}" --target plugdeck-host pagevigil
host=build/release/bin/plugdeck-host

status=0
"$host" "$@" || status=$?
if [ "$status" -eq 5 ]; then
  echo "== no display here: running the scripted tour instead (offscreen, nothing to click)"
  exec "$host" --tour
fi
exit "$status"
