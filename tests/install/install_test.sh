#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a staging folder, as a package build does, and checks
# what the desktop will read there: every file in its place, the tape type and
# the desktop entry valid and tied together, the manual pages rendering, and the
# deck's guide address naming the guide as installed.
# The .deb from cpack must carry the same files and name the runtime packages.
# Usage: install_test.sh CMAKE CPACK BUILD_DIR BINDIR DATADIR MANDIR DOCDIR (full paths)
set -euo pipefail
cmake=$1 cpack=$2 build=$3 bindir=$4 datadir=$5 mandir=$6 docdir=$7

for checker in xmllint desktop-file-validate man; do
  if ! command -v "$checker" >/dev/null; then
    echo "SKIP: $checker is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
bin=$stage$bindir data=$stage$datadir man=$stage$mandir doc=$stage$docdir

failed=0
fail() { echo "FAIL: $*"; failed=1; }
need() { [ -f "$1" ] || fail "not installed: ${1#"$stage"}"; }

type=application/x-vori-tape
icon=application-x-vori-tape
signature="ENTERPRISE 128K TAPE FILE       "
sizes=(16 32 48 64 128 256)

# The programs, the help file, the guide.
for program in vori vori-tape; do
  [ -x "$bin/$program" ] || fail "not installed as a program: ${bin#"$stage"}/$program"
done
need "$data/vori/VORI.hlp"
need "$doc/guide.html"
need "$doc/README.md"
[ -f "$doc/guide.html" ] && { xmllint --html --noout "$doc/guide.html" 2>"$work/guide.err" &&
  [ ! -s "$work/guide.err" ] || fail "guide.html is not clean HTML: $(cat "$work/guide.err")"; }
# The deck opens the guide by the address it was built with: it must be the installed file.
if [ -x "$bin/vori" ] && ! grep -qaF "file://$docdir/guide.html" "$bin/vori"; then
  fail "the deck does not name file://$docdir/guide.html"
fi

# Icons: each size a PNG of that size, for the program and for the tape type.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'; }
for name in apps/vori mimetypes/$icon; do
  for size in "${sizes[@]}"; do
    file=$data/icons/hicolor/${size}x${size}/$name.png
    need "$file"
    [ -f "$file" ] || continue
    [ "$(od -An -tx1 -N8 "$file" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "not a PNG: ${file#"$stage"}"
    [ "$(png_size "$file")" = "${size}x${size}" ] ||
      fail "${file#"$stage"} is $(png_size "$file"), not ${size}x${size}"
  done
  file=$data/icons/hicolor/scalable/$name.svg
  need "$file"
  [ -f "$file" ] && { xmllint --noout "$file" || fail "not well-formed: ${file#"$stage"}"; }
done

# The tape type.
mime=$data/mime/packages/vori.xml
need "$mime"
if [ -f "$mime" ]; then
  xmllint --noout "$mime" || fail "the MIME package is not well-formed"
  value() { xmllint --xpath "string(//*[local-name()='mime-type']/$1)" "$mime"; }
  [ "$(value '@type')" = "$type" ] || fail "the MIME package does not define $type"
  [ "$(value "*[local-name()='glob']/@pattern")" = "*.tap" ] || fail "the tape type has no *.tap glob"
  [ "$(value "*[local-name()='icon']/@name")" = "$icon" ] || fail "the tape type's icon is not $icon"
  match="*[local-name()='magic']/*[local-name()='match']"
  [ "$(value "$match/@offset")" = 128 ] && [ "$(value "$match/@value")" = "$signature" ] ||
    fail "the tape type's magic is not the 32-byte signature at offset 128"
fi

# The desktop entry.
entry=$data/applications/vori.desktop
need "$entry"
if [ -f "$entry" ]; then
  # Hints and warnings too: the menu shows what the validator complains of.
  desktop-file-validate "$entry" >"$work/validate.out" 2>&1 && [ ! -s "$work/validate.out" ] ||
    fail "desktop-file-validate: $(cat "$work/validate.out")"
  grep -qx 'Exec=vori %f' "$entry" || fail "the desktop entry's Exec is not 'vori %f'"
  grep -qx "MimeType=$type;" "$entry" || fail "the desktop entry does not open $type"
  grep -qx 'Icon=vori' "$entry" || fail "the desktop entry's Icon is not vori"
  ! grep -q '^Path=' "$entry" || fail "the desktop entry sets Path="
fi

# A staged install carries no cache: each machine's own is built from every package's files.
for cache in mime/mime.cache mime/magic mime/globs2 applications/mimeinfo.cache \
             icons/hicolor/icon-theme.cache; do
  [ ! -e "$data/$cache" ] || fail "a staged install wrote ${datadir}/$cache"
done

# The manual pages render without a warning.
need "$man/man1/vori.1"
for page in "$man"/man*/*; do
  [ -f "$page" ] || continue
  if ! MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
     [ -s "$work/page.err" ] || ! grep -q SYNOPSIS "$work/page.txt"; then
    fail "man -l ${page#"$stage"}: $(cat "$work/page.err")"
  fi
done

# The desktop, given these files, tells an Enterprise tape by its signature alone and opens
# it in the deck. This needs the desktop's own tools; without them the files were checked above.
if command -v update-mime-database >/dev/null && command -v update-desktop-database >/dev/null &&
   command -v gio >/dev/null; then
  db=$work/db
  mkdir -p "$db/mime" "$db/tapes"
  cp -r "$data/mime/packages" "$db/mime/"
  cp -r "$data/applications" "$db/"
  XDG_DATA_HOME=$db update-mime-database "$db/mime" && update-desktop-database "$db/applications" ||
    fail "the desktop's databases could not be built from the installed files"
  python3 - "$db/tapes" "$signature" <<'PY'
import sys
folder, signature = sys.argv[1], sys.argv[2].encode()
def image(offset):
    header = bytearray(512)
    header[offset:offset + 32] = signature
    return bytes(header) + bytes(64)
for name, data in {"GAME": image(128), "GAME.tap": image(128), "SHIFTED": image(0)}.items():
    with open(f"{folder}/{name}", "wb") as file:
        file.write(data)
PY
  detect() {
    XDG_DATA_HOME=$db XDG_DATA_DIRS=$db:/usr/share GIO_USE_VFS=local \
      gio info -a standard::content-type "$db/tapes/$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'
  }
  for name in GAME GAME.tap; do
    [ "$(detect "$name")" = "$type" ] || fail "a tape named $name is taken for '$(detect "$name")'"
  done
  [ "$(detect SHIFTED)" != "$type" ] || fail "the signature is found away from offset 128"
  # The desktop offers only an entry whose program it finds on the PATH. gio may
  # read a database written within the same second as stale: it is asked again.
  opener() {
    PATH=$bin:$PATH XDG_DATA_HOME=$db XDG_DATA_DIRS=$db:/usr/share gio mime "$type" 2>/dev/null |
      grep -q 'Default application.*vori\.desktop'
  }
  opener || { sleep 1.1 && opener; } || fail "no application opens $type"
else
  echo "note: update-mime-database, update-desktop-database or gio missing; the type was not tried"
fi

# The package: what the staged install laid out, file for file, and what it runs on.
if command -v dpkg-deb >/dev/null; then
  if "$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" \
       >"$work/cpack.log" 2>&1; then
    deb=$(ls "$work"/package/*.deb)
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/packaged"
    (cd "$stage" && find . -type f -o -type l | sed 's/^\.//' | sort) >"$work/staged"
    diff "$work/staged" "$work/packaged" >"$work/difference" ||
      fail "the package's files differ from the install's: $(cat "$work/difference")"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libpulse0 libsndfile1; do
      [[ ", $depends," == *", $package"[\ ,]* ]] || fail "the package does not depend on $package"
    done
    for field in Maintainer Description Section; do
      [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
    done
  else
    fail "cpack -G DEB: $(cat "$work/cpack.log")"
  fi
else
  echo "note: dpkg-deb missing; the package was not built"
fi

[ "$failed" = 0 ] && echo "install layout: all checks passed"
exit "$failed"
