#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian packages from a copy of the source tree as a user would
# (dpkg-buildpackage -us -uc -b), asks lintian for its verdict, then installs
# both on this machine, runs both programs, removes and purges them: the
# system's files before and after must be the same, none left, none lost.
# It installs into the real /usr, so it runs only as root, and only where
# neither package is installed already (a CI machine).
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root: the packages are not installed here"
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for package in vori vori-tape; do
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    skip "$package is installed on this machine"
done

work=$(mktemp -d)
cleanup() {
  dpkg --purge vori vori-tape >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The build, in a copy: dpkg-buildpackage writes into the tree and beside it.
mkdir "$work/src"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git \
  --exclude=./.worktrees --exclude='./obj-*' -cf - . | tar -C "$work/src" -xf -
if ! (cd "$work/src" && DEB_BUILD_OPTIONS=parallel=2 \
        dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log"
  echo "FAIL: dpkg-buildpackage"
  exit 1
fi
version=$(cd "$work/src" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deck=$work/vori_${version}_$arch.deb tool=$work/vori-tape_${version}_$arch.deb
for deb in "$deck" "$tool"; do
  [ -f "$deb" ] || { echo "FAIL: not built: $(basename "$deb")"; exit 1; }
done

# What each package holds and needs.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }'; }
contents "$tool" | sort >"$work/tool.files"
contents "$deck" | sort >"$work/deck.files"
for file in /usr/bin/vori-tape /usr/share/man/man1/vori-tape.1.gz \
            /usr/share/bash-completion/completions/vori-tape /usr/share/doc/vori-tape/copyright; do
  grep -qx "$file" "$work/tool.files" || fail "vori-tape lacks $file"
done
for file in /usr/bin/vori /usr/share/man/man1/vori.1.gz /usr/share/vori/VORI.hlp \
            /usr/share/vori/guide.html /usr/share/applications/vori.desktop \
            /usr/share/mime/packages/vori.xml /usr/share/icons/hicolor/scalable/apps/vori.svg \
            /usr/share/doc/vori/copyright; do
  grep -qx "$file" "$work/deck.files" || fail "vori lacks $file"
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/deck.files" || fail "vori lacks its metainfo"
[ -z "$(comm -12 "$work/tool.files" "$work/deck.files")" ] || fail "both packages hold a file"
tool_depends=$(dpkg-deb -f "$tool" Depends) deck_depends=$(dpkg-deb -f "$deck" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
  [[ $tool_depends != *"$library"* ]] || fail "vori-tape depends on $library: $tool_depends"
done
for library in libqt6widgets6 libpulse0 libsndfile1 libcairo2 libc6; do
  [[ $deck_depends == *"$library ("* ]] || fail "vori's Depends lack $library: $deck_depends"
done
# The picture of a recording (decode --picture) is drawn by cairo.
[[ $tool_depends == *"libcairo2 ("* ]] || fail "vori-tape's Depends lack libcairo2: $tool_depends"
# The desktop's caches are refreshed by dpkg's triggers, never by scripts of the package's own.
for deb in "$deck" "$tool"; do
  dpkg-deb -e "$deb" "$work/control"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control/$script" ] || fail "$(basename "$deb") has a $script"
  done
  rm -rf "$work/control"
done

# lintian: no error, no warning; what it says beyond that is shown.
lintian --display-info "$work"/vori_"${version}"_"$arch".changes >"$work/lintian.out" 2>&1 || true
grep -E '^[EW]:' "$work/lintian.out" && fail "lintian has errors or warnings"
grep -E '^[IPX]:' "$work/lintian.out" || echo "lintian: nothing beyond overrides"

# Installed, run, removed, purged: the file list of the system stays as it was.
# /var/log and dpkg's own records change their contents, not their names.
snapshot() {
  find /usr /etc /var/lib /opt -xdev \
    -path /var/lib/apt/lists -prune -o -path /var/lib/dpkg/updates -prune -o -print 2>/dev/null |
    grep -v -e '^/var/lib/dpkg/lock' -e '^/var/lib/dpkg/triggers/Lock$' | sort
}
snapshot >"$work/before"
dpkg -i "$tool" "$deck" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

home=$work/home
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen
(cd "$home" && printf 'ten bytes\n' >NOTE.TXT && /usr/bin/vori-tape -q build -o GAME.tap NOTE.TXT &&
  /usr/bin/vori-tape list GAME.tap | grep -q NOTE.TXT) || fail "the installed vori-tape did not build and list a tape"
/usr/bin/vori-tape --version | grep -qx "vori-tape $version" || fail "vori-tape --version"
/usr/bin/vori --version | grep -qx "vori $version" || fail "vori --version"
# The deck starts with the tape and listens for a second start; then it is ended.
(cd "$home" && exec /usr/bin/vori GAME.tap) & deck_pid=$!
for _ in $(seq 100); do [ -S "$home/runtime/vori/VORI" ] && break; sleep 0.1; done
[ -S "$home/runtime/vori/VORI" ] || fail "the installed deck did not start"
kill "$deck_pid" 2>/dev/null; wait "$deck_pid" 2>/dev/null || true
# The type and the menu entry reached the desktop's caches through the triggers.
grep -q 'application/x-enterprise-tape' /usr/share/mime/magic 2>/dev/null ||
  fail "the tape type is not in the MIME database"

dpkg -r vori vori-tape >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
snapshot >"$work/removed"
diff "$work/before" "$work/removed" >"$work/difference" ||
  fail "removing changed the system's files: $(cat "$work/difference")"
dpkg -P vori vori-tape >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
snapshot >"$work/purged"
diff "$work/before" "$work/purged" >"$work/difference" ||
  fail "purging changed the system's files: $(cat "$work/difference")"
grep -q 'application/x-enterprise-tape' /usr/share/mime/magic 2>/dev/null &&
  fail "the tape type stayed in the MIME database"

[ "$failed" = 0 ] && echo "package: all checks passed"
exit "$failed"
