#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The man page is well-formed and names every command and every option that
# the tool's own help gives; run as: man_page_test.sh VORI_TAPE MAN_PAGE
set -u
tool=$1
page=$2
failed=0
warnings=$(groff -man -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
    echo "FAIL: groff warns: $warnings"
    failed=1
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
commands=$("$tool" --help | awk '$1 == "vori-tape" && $2 ~ /^[a-z]+$/ { print $2 }')
[[ -n $commands ]] || { echo "FAIL: no commands in the help"; exit 1; }
for command in $commands; do
    grep -q -- "^       $command" <<<"$text" || { echo "FAIL: $command not described"; failed=1; }
    for option in $("$tool" "$command" --help | grep -oE -- '--[a-z]+' | sort -u); do
        grep -q -- "$option" <<<"$text" || { echo "FAIL: $command $option not in the page"; failed=1; }
    done
done
for section in "EXIT STATUS" "FILES" "JSON LISTING"; do
    grep -q "^$section" <<<"$text" || { echo "FAIL: no $section section"; failed=1; }
done
exit $failed
