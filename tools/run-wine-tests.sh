#!/usr/bin/env bash
# Runs the tests of the mingw preset's build through Wine: in a fresh WINEPREFIX, under an Xvfb
# display of its own, with the Linux test server (pvtestserver of the default preset's build)
# serving the test pages and a 64 MiB page on 127.0.0.1. Starts all three and ends them again,
# whatever happens.
#
# Usage: tools/run-wine-tests.sh [ctest arguments...]
# Needs: build/mingw built, build/default/tools/pvtestserver/pvtestserver built, wine, Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

server_bin=${PV_TEST_SERVER_BIN:-$root/build/default/tools/pvtestserver/pvtestserver}
[ -x "$server_bin" ] || { echo "run-wine-tests: $server_bin is not built (cmake --build --preset default)" >&2; exit 2; }
[ -d build/mingw ] || { echo "run-wine-tests: build/mingw is not built (cmake --build --preset mingw)" >&2; exit 2; }

work=$(mktemp -d /tmp/pv-wine-XXXXXX)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEARCH=win32
# Wine names files to the Linux side in the locale's encoding: without a UTF-8 locale (a bare
# environment has none), the tests' folder names with letters outside ASCII cannot be made.
export LC_ALL=C.UTF-8
xvfb_pid="" server_pid="" server_in=""

cleanup() {
  set +e
  [ -n "$server_in" ] && exec {server_in}>&-
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # through the EXIT trap

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "run-wine-tests: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

start=$(date +%s)
wineboot -i >"$work/wineboot.log" 2>&1
# No window manager runs on the display: Wine would wait up to 2 s for one to confirm each
# hidden window (a closed message box, for one), so its windows are left unmanaged.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# A crashing test program must fail, not wait in Wine's debugger.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d false /f \
  >/dev/null 2>&1
wineserver -w
echo "run-wine-tests: prefix ready in $(($(date +%s) - start)) s on display $DISPLAY"

# The server's files: the test pages of tests/data and a page of exactly 64 MiB of HTML (2 Mi
# paragraphs of 32 bytes each, every one different) for the 32-bit process's largest page.
mkdir "$work/www"
ln -s "$root"/tests/data/*.html "$work/www/"
awk 'BEGIN { for (i = 0; i < 2097152; i++) printf "<p>Riga %08d, del sito.</p>\n", i }' >"$work/www/big.html"
# Pages whose prompt cannot show all of its text: 500 new lines, and one line of 5 MiB.
awk 'BEGIN { for (i = 0; i < 500; i++) printf "<p>Una riga nuova della pagina, numero %03d.</p>\n", i }' \
  >"$work/www/many.html"
awk 'BEGIN { printf "<p>"; for (i = 0; i < 81920; i++) printf "%064d", i; print "</p>" }' >"$work/www/long.html"

# The server runs until its standard input closes.
exec {server_in}> >(exec "$server_bin" --root "$work/www" >"$work/server.out" 2>"$work/server.err")
server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port /{print $2; exit}' "$work/server.out")
[ -n "$port" ] || { echo "run-wine-tests: pvtestserver did not start" >&2; cat "$work/server.err" >&2; exit 1; }
export PV_TEST_SERVER="http://127.0.0.1:$port"

ctest --preset mingw "$@"
