#!/usr/bin/env bash
# Tries the packages as a user would get them: unpacks the .deb into a temporary root
# (dpkg -x, no installation on this machine), starts the installed plugdeck-host and pvtext
# from there (the host must find the installed plug-in on its own: it plays the tour), and
# checks that the Windows .zip holds the DLL, the host and the read-me.
#
# Usage: tools/check-packages.sh DEB ZIP
set -euo pipefail
deb=$1 zip=$2
root=$(mktemp -d /tmp/pv-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-packages: $*" >&2; exit 1; }

dpkg -x "$deb" "$root"
for f in usr/bin/plugdeck-host usr/bin/pvtext usr/lib/plugdeck/libpagevigil.so \
  usr/share/applications/plugdeck-host.desktop usr/share/icons/hicolor/128x128/apps/pagevigil.png \
  usr/share/doc/pagevigil/README.md; do
  [ -e "$root/$f" ] || fail "$(basename "$deb") lacks /$f"
done

# libcurl and ICU are loaded at run time, so the package must name them itself, and nothing in
# it may need ICU to start.
dpkg-deb -f "$deb" Depends | grep -q 'libcurl4' || fail "$(basename "$deb") does not depend on libcurl: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -Eq 'libicu[0-9]+' || fail "$(basename "$deb") does not depend on ICU: $(dpkg-deb -f "$deb" Depends)"
for f in usr/bin/plugdeck-host usr/bin/pvtext usr/lib/plugdeck/libpagevigil.so; do
  ! readelf -d "$root/$f" | grep -q 'NEEDED.*libicu' || fail "/$f is linked to ICU: $(readelf -d "$root/$f" | grep 'NEEDED.*libicu')"
done
"$root/usr/bin/plugdeck-host" --help | grep -q -- '--plugin PATH' || fail "plugdeck-host --help printed no usage"
printf '<p>Prima riga</p><p>Seconda &amp; ultima</p>' >"$root/page.html"
lines=$("$root/usr/bin/pvtext" "$root/page.html" | tr -d '\r')
[ "$lines" = $'Prima riga\nSeconda & ultima' ] || fail "pvtext gave other lines: $(printf '%q' "$lines")"
# A page of another code page loads ICU from the system.
printf '<meta charset=windows-1251><p>\xcf\xf0\xe8\xe2\xe5\xf2</p>' >"$root/cyrillic.html"
lines=$(LC_ALL=C.UTF-8 "$root/usr/bin/pvtext" "$root/cyrillic.html" | tr -d '\r')
[ "$lines" = 'Привет' ] || fail "pvtext read a windows-1251 page as: $(printf '%q' "$lines")"
# The tour loads the plug-in from the installed plug-in folder, adds, checks and reports pages.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" XDG_DATA_HOME= "$root/usr/bin/plugdeck-host" --tour \
  >"$root/tour.log" 2>&1 || { cat "$root/tour.log" >&2; fail "the installed plugdeck-host's tour failed"; }
echo "check-packages: $(basename "$deb"): the host's help, pvtext and the tour work from the unpacked package"

names=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
echo "$names" | sed 's/^/  /'
for f in Pagevigil.dll plugdeck-host.exe LEGGIMI.txt; do
  echo "$names" | grep -q "/$f\$" || fail "$(basename "$zip") lacks $f"
done
echo "check-packages: $(basename "$zip") holds the DLL, the host and the read-me"
