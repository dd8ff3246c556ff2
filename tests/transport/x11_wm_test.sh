#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a deck test on a virtual X screen of its own (1280 x 1024) under a
# window manager, which gives and takes the keyboard as a desktop does.
# Usage: x11_wm_test.sh DECK_TEST [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
[ -n "${PULSE_SERVER:-}" ] || { echo "SKIP: needs the private audio server (scripts/audio-server.sh)"; exit 77; }

work=$(mktemp -d)
xvfb_pid= wm_pid=
stop() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
# Xvfb picks a free display and writes its number once it takes connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/managed" >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do [ -e "$work/managed" ] && break; sleep 0.1; done
[ -e "$work/managed" ] || { cat "$work/openbox.log"; echo "FAIL: openbox did not start"; exit 1; }
# Under LeakSanitizer the libraries beneath Qt's X11 plugin are let keep what they hold at exit;
# a full unwind names them behind the plugins they were loaded by.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/x11.supp:fast_unwind_on_malloc=0:print_suppressions=0
"$@"
