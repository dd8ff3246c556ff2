#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a staging folder, as a package build does, and checks
# what the desktop will read there: every file in its place, the tape type and
# the desktop entry valid and tied together, the manual pages rendering, and the
# deck's guide address naming the guide as installed, the software centre's
# description valid; and the desktop, given the tape type, claims a file by its
# signature alone.
# Usage: install_test.sh CMAKE BUILD_DIR BINDIR DATADIR MANDIR DOCDIR (full paths)
set -euo pipefail
cmake=$1 build=$2 bindir=$3 datadir=$4 mandir=$5 docdir=$6

for checker in xmllint desktop-file-validate man appstreamcli; do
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

type=application/x-enterprise-tape
icon=application-x-enterprise-tape
signature="ENTERPRISE 128K TAPE FILE       "
sizes=(16 32 48 64 128 256)

# The programs, the help file, the guide.
for program in vori vori-tape; do
  [ -x "$bin/$program" ] || fail "not installed as a program: ${bin#"$stage"}/$program"
done
need "$data/vori/VORI.hlp"
need "$doc/README.md"
# The guide lies in the program's data folder, which minimal systems keep while they drop share/doc.
guide=$data/vori/guide.html
need "$guide"
[ -f "$guide" ] && { xmllint --html --noout "$guide" 2>"$work/guide.err" &&
  [ ! -s "$work/guide.err" ] || fail "guide.html is not clean HTML: $(cat "$work/guide.err")"; }
# The deck opens the guide by the address it was built with: it must be the installed file.
if [ -x "$bin/vori" ] && ! grep -qaF "file://$datadir/vori/guide.html" "$bin/vori"; then
  fail "the deck does not name file://$datadir/vori/guide.html"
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
  # Other machines' tape images end in .tap too: a glob would claim them.
  [ -z "$(value "*[local-name()='glob']/@pattern")" ] || fail "the tape type claims files by name"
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
  # The deck's window class and application id are vori: the desktop ties its window to the entry.
  grep -qx 'StartupWMClass=vori' "$entry" || fail "the desktop entry's StartupWMClass is not vori"
fi

# The software centre's description: valid, and naming the entry and the type.
metainfo=$(ls "$data"/metainfo/*.metainfo.xml 2>/dev/null || true)
if [ -z "$metainfo" ]; then
  fail "no metainfo installed"
else
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.out" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.out")"
  grep -q '<launchable type="desktop-id">vori.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch vori.desktop"
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not open $type"
  grep -q '<project_license>GPL-2.0-or-later</project_license>' "$metainfo" ||
    fail "the metainfo does not give the licence"
  [ "$(basename "$metainfo")" = "$(xmllint --xpath 'string(/component/id)' "$metainfo").metainfo.xml" ] ||
    fail "the metainfo's file is not named after its id"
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
# Another computer's tape image: a header block of its own format, no Enterprise signature.
other = bytes([19, 0, 0, 0]) + b"ROM       " + bytes([27, 0, 10, 0, 27, 0, 160]) + bytes(40)
tapes = {"GAME": image(128), "GAME.tap": image(128), "SHIFTED.tap": image(0),
         "OTHER.tap": other, "NOTES.tap": b"a text file that happens to end in .tap\n"}
for name, data in tapes.items():
    with open(f"{folder}/{name}", "wb") as file:
        file.write(data)
PY
  detect() {
    XDG_DATA_HOME=$1 XDG_DATA_DIRS=$1:/usr/share GIO_USE_VFS=local \
      gio info -a standard::content-type "$db/tapes/$2" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'
  }
  # Ours by the signature, with or without the extension; any other file keeps the
  # type it has on a desktop without VORI.
  without=$work/without
  mkdir -p "$without/mime/packages" && update-mime-database "$without/mime"
  while read -r name expected; do
    [ "$expected" = theirs ] && expected=$(detect "$without" "$name")
    [ "$(detect "$db" "$name")" = "$expected" ] ||
      fail "$name is taken for '$(detect "$db" "$name")', not '$expected'"
  done <<TABLE
GAME $type
GAME.tap $type
SHIFTED.tap theirs
OTHER.tap theirs
NOTES.tap text/plain
TABLE
  # The desktop offers only an entry whose program it finds on the PATH. gio may
  # read a database written within the same second as stale, and on a loaded
  # machine for some seconds after: it is asked again, up to five times.
  opener() {
    PATH=$bin:$PATH XDG_DATA_HOME=$db XDG_DATA_DIRS=$db:/usr/share gio mime "$type" 2>/dev/null |
      grep -q 'Default application.*vori\.desktop'
  }
  opened=false
  for _ in 1 2 3 4 5; do
    if opener; then opened=true; break; fi
    sleep 1.1
  done
  $opened || fail "no application opens $type: $(PATH=$bin:$PATH XDG_DATA_HOME=$db \
    XDG_DATA_DIRS=$db:/usr/share gio mime "$type" 2>&1 | tr '\n' ' ')"
else
  echo "note: update-mime-database, update-desktop-database or gio missing; the type was not tried"
fi

[ "$failed" = 0 ] && echo "install layout: all checks passed"
exit "$failed"
