#!/usr/bin/env bash
# The keyboard after a box or the filter editor closes, checked by hand as a user meets it:
# plugdeck-host.exe with Pagevigil.dll under Wine on an Xvfb display of its own with openbox,
# Wine drawing its own frames (Managed N, so openbox leaves its windows alone), and another
# program (xmessage) focused first. Opens "Gestione Pagine" from the host's menu, then by
# keyboard and by mouse answers the "Rimuovi" question, cancels the input box, closes an error
# box and the filter editor, and after each prints which X window has the keyboard (it must be
# "Gestione Pagine") and saves a picture of the screen in the output folder.
# Usage: focus-walkthrough.sh [OUT_DIR]   Environment: PV_BUILD_DIR (default build/mingw), PV_DPI (96).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${PV_BUILD_DIR:-build/mingw}
out=$(realpath -m "${1:-/tmp/pv-focus-walkthrough}")
mkdir -p "$out"
for tool in Xvfb openbox wine xdotool xmessage import; do
  command -v "$tool" >/dev/null || { echo "focus-walkthrough: no $tool" >&2; exit 2; }
done
work=$(mktemp -d /tmp/pv-focus-XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all LC_ALL=C.UTF-8
pids=()
cleanup() {
  set +e
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
HOME=$work openbox >/dev/null 2>&1 &
pids+=($!)
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${PV_DPI:-96}" /f >/dev/null 2>&1
wineserver -w
data=$WINEPREFIX/drive_c/Pagevigil
mkdir -p "$data"
printf '[PAGINE]\r\nURL1=http://127.0.0.1:9/uno.html\r\nURL2=http://127.0.0.1:9/due.html\r\n' >"$data/Pagevigil.ini"
xmessage -geometry +900+850 "another program" >/dev/null 2>&1 &
pids+=($!)
wine "$build/bin/plugdeck-host.exe" --data 'C:\Pagevigil' >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --name '^plugdeck host' >/dev/null 2>&1 && break; sleep 0.2; done
sleep 1
fails=0 step=0
focus() { xdotool getwindowfocus getwindowname 2>/dev/null || echo "(none)"; }
expect() {  # what the user did, the window that must have the keyboard
  sleep 1
  step=$((step + 1))
  local now
  now=$(focus)
  import -window root "$out/$(printf %02d "$step").png"
  if [ "$now" = "$2" ]; then echo "ok   $1: $now"; else echo "FAIL $1: $now, not $2"; fails=$((fails + 1)); fi
}
# Places of the windows, for the clicks.
place() { xdotool search --name "^$1\$" getwindowgeometry --shell | grep -E '^(X|Y|WIDTH|HEIGHT)='; }
click_in() {  # window name, x and y inside it
  eval "$(place "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
xdotool search --name '^xmessage$' windowactivate --sync >/dev/null 2>&1 || click_in xmessage 20 20
expect "another program clicked" xmessage
ratio=${PV_DPI:-96}
# The host's menu: "Plug-in", then "Gestione Pagine" (its third item).
eval "$(place 'plugdeck host - Page Vigil')"
host_x=$X host_y=$Y
xdotool mousemove $((host_x + 25 * ${PV_DPI:-96} / 96)) $((host_y + 30 * ${PV_DPI:-96} / 96)) click 1
sleep 0.7
xdotool key Down Down Down Return
expect "Gestione Pagine opened from the menu" "Gestione Pagine"
xdotool key alt+r
expect "Alt+R (Rimuovi)" "Rimuovi pagina"
xdotool key Escape
expect "Esc: the question answered No" "Gestione Pagine"
xdotool key alt+a
expect "Alt+A (Aggiungi)" "Nuovo URL"
xdotool type "gopher://x"
xdotool key Return
expect "an address refused: the error box" "plugdeck-host"
xdotool key Return
expect "Enter on the error box: the input box again" "Nuovo URL"
xdotool key Escape
expect "Esc: the input box cancelled" "Gestione Pagine"
xdotool key alt+f
expect "Alt+F (Filtri Parole)" "FFiltri"
xdotool key Escape
expect "Esc: the filter editor closed" "Gestione Pagine"
xdotool key alt+f
expect "Alt+F again" "FFiltri"
xdotool key alt+s
expect "Alt+S: the filter words saved" "Gestione Pagine"
# By mouse: the buttons by their captions' places (the window's right-hand column).
eval "$(place 'Gestione Pagine')"
main_x=$X main_y=$Y main_w=$WIDTH
col=$((main_w - 50 * ratio / 96))
xdotool mousemove $((main_x + col)) $((main_y + 115 * ratio / 96)) click 1
expect "a click on Rimuovi" "Rimuovi pagina"
eval "$(place 'Rimuovi pagina')"
xdotool mousemove $((X + WIDTH * 61 / 100)) $((Y + HEIGHT - 22 * ratio / 96)) click 1
expect "a click on No" "Gestione Pagine"
xdotool mousemove $((main_x + col)) $((main_y + 85 * ratio / 96)) click 1
expect "a click on Filtri Parole" "FFiltri"
eval "$(place FFiltri)"
xdotool mousemove $((X + WIDTH - 42 * ratio / 96)) $((Y + 140 * ratio / 96)) click 1
expect "a click on the editor's Chiudi" "Gestione Pagine"
echo "focus-walkthrough: $fails failed; pictures in $out"
[ "$fails" -eq 0 ]
