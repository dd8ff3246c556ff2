#!/usr/bin/env bash
# Starts the real deck on a virtual X display, photographs the screen into
# OUTPUT and checks that the deck stands at its centre with its label band.
# Usage: screenshot.sh VORI_PROGRAM RESOURCE_FOLDER OUTPUT
set -euo pipefail
program=$1 resources=$2 output=$3
for tool in xvfb-run import convert; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache TMPDIR=$home
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$output")"

# A 365 x 253 screen puts the 125 x 233 deck at 120,10.
xvfb-run -a -s "-screen 0 365x253x24" bash -c '
  cd "$1" && "$2" & deck=$!
  sleep 3
  import -window root "$3"
  kill $deck' _ "$resources" "$program" "$output"

colour() { convert "$output" -format "%[pixel:p{$1,$2}]" info:; }
band=$(colour $((120 + 11 + 51)) $((10 + 107 + 8)))
echo "label band: $band"
case $band in
  "srgb(0,128,0)" | "rgb(0,128,0)") ;;
  *) echo "the deck's green label band is not where it belongs"; exit 1 ;;
esac
