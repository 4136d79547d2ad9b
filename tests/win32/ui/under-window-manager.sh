#!/usr/bin/env bash
# Runs the forms' window-manager tests in a Wine prefix of its own, on an Xvfb display of its own
# with openbox: first with openbox managing Wine's windows (PV_WINDOW_MANAGER), then with them
# unmanaged beside another program that had the keyboard (PV_X_FOCUS_PROBE). The test program
# of the rest runs on a display without a manager, where Wine's windows are left unmanaged.
# Usage: under-window-manager.sh FORMS_TEST.exe
set -euo pipefail
program=$1
for tool in Xvfb openbox wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "under-window-manager: no $tool; skipped"; exit 77; }
done
work=$(mktemp -d /tmp/pv-wm-XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all LC_ALL=C.UTF-8 PV_WINDOW_MANAGER=openbox
xvfb_pid="" wm_pid=""
cleanup() {
  set +e
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "under-window-manager: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
wineboot -i >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d false /f \
  >/dev/null 2>&1
wineserver -w
wine "$program" --gtest_filter='*UnderAWindowManager*'

# Then as a desktop has them where Wine draws its own frames (Managed N): the window manager
# leaves Wine's windows alone, and another program (xmessage) has the keyboard before the
# test's windows come up; at 96 and 144 dpi.
for tool in xmessage xdotool; do
  command -v "$tool" >/dev/null || { echo "under-window-manager: no $tool; the unmanaged run skipped"; exit 0; }
done
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
for dpi in 96 144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w
  xmessage -geometry +900+800 "another program" >/dev/null 2>&1 &
  other=$!
  for _ in $(seq 50); do xdotool search --name '^xmessage$' >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool search --name '^xmessage$' windowactivate --sync >/dev/null 2>&1 || true
  echo "under-window-manager: unmanaged windows at $dpi dpi, the keyboard on $(xdotool getwindowfocus getwindowname)"
  status=0
  PV_X_FOCUS_PROBE=1 wine "$program" --gtest_filter='*WithUnmanagedWindows*' || status=$?
  kill "$other" 2>/dev/null; wait "$other" 2>/dev/null || true
  [ "$status" -eq 0 ] || exit "$status"
done
