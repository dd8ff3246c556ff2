#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts the real deck on a virtual X display, photographs the screen into
# OUTPUT and checks that the deck stands at the centre with its green label band.
# Usage: screenshot.sh VORI_PROGRAM SCREEN_GRAB RESOURCE_FOLDER OUTPUT
set -euo pipefail
program=$1 grab=$2 resources=$3 output=$4
command -v xvfb-run >/dev/null || { echo "no xvfb-run: skipped"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache TMPDIR=$home
# A runtime folder of its own: the deck listens there for a second start.
export XDG_RUNTIME_DIR=$home
export QT_QPA_PLATFORM=xcb
mkdir -p "$(dirname "$output")"

# A 365 x 253 screen puts the 125 x 233 deck at 120,10; its label band at 131,117.
xvfb-run -a -s "-screen 0 365x253x24" bash -c '
  cd "$1" && "$2" & deck=$!
  # The deck may take a while to appear, under a sanitizer above all.
  for try in $(seq 20); do
    sleep 1
    "$3" "$4" 182 125 008000 && status=0 && break || status=$?
  done
  kill $deck
  exit $status' _ "$resources" "$program" "$grab" "$output"
