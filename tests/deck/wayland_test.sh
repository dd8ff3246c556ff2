#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts a headless Weston of its own and runs the deck under Qt's Wayland
# platform in it: the deck test given, then the real deck, which must answer
# --version, start, listen for a second start and end cleanly when told.
# Usage: wayland_test.sh DECK_TEST VORI_PROGRAM
set -euo pipefail
deck_test=$(realpath "$1") program=$(realpath "$2")
command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
[ -n "${PULSE_SERVER:-}" ] || { echo "SKIP: needs the private audio server (scripts/audio-server.sh)"; exit 77; }
plugins=$(dirname "$(dpkg -L libqt6gui6 2>/dev/null | grep -m1 'platforms/libqxcb.so$')")
[ -e "$plugins/libqwayland-generic.so" ] || { echo "SKIP: qt6-wayland is not installed"; exit 77; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
stop() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap stop EXIT
# The compositor and the deck share a runtime folder of their own; the audio
# server is reached by PULSE_SERVER, as the test script sets it.
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-vori QT_QPA_PLATFORM=wayland
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
  --no-config >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$runtime/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
[ -S "$runtime/$WAYLAND_DISPLAY" ] || { cat "$runtime/weston.log"; echo "FAIL: weston did not start"; exit 1; }

# Under LeakSanitizer the libraries beneath Qt's Wayland plugin are let keep what they hold at exit;
# a full unwind names them behind the plugins they were loaded by.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/wayland.supp:fast_unwind_on_malloc=0:print_suppressions=0
"$deck_test"

home=$runtime/home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
"$program" --version | grep -q '^vori ' || { echo "FAIL: vori --version"; exit 1; }
(cd "$home" && exec "$program") & deck_pid=$!
for _ in $(seq 100); do [ -S "$runtime/vori/VORI" ] && break; sleep 0.1; done
[ -S "$runtime/vori/VORI" ] || { echo "FAIL: the deck did not start under Wayland"; exit 1; }
kill -TERM "$deck_pid"
status=0
wait "$deck_pid" || status=$?
# Ended by the signal it was sent, and by nothing else (no crash on the way out).
[ "$status" = 143 ] || { echo "FAIL: the deck ended with $status"; exit 1; }
echo "wayland: all checks passed"
