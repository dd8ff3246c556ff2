#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The completion offers the commands, each command's options and the files it
# takes; run as: completion_test.sh COMPLETION_FILE
set -u
export LC_ALL=C
source "$1" || exit 1
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch game.tap song.wav notes.txt OLD.TAP
failed=0

# Completes the words (the last one being typed); prints the offers, sorted.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vori_tape
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
    local wanted=$1
    shift
    local got
    got=$(offers "$@")
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$*' offered '$got', wanted '$wanted'"
        failed=1
    fi
}

expect "add build decode describe devices extract join list merge move play record remove rename show synth " vori-tape ""
expect "decode describe devices " vori-tape -q de
expect "--exact " vori-tape decode --ex
expect "-- --channel --exact --help --json --labels --no-repair --picture --quiet --report -h -q " vori-tape decode -
expect "--json " vori-tape list --j
expect "--device " vori-tape record --dev
expect "half max normal " vori-tape synth --speed ""
expect "auto left mix right " vori-tape decode --channel ""
expect "OLD.TAP game.tap " vori-tape list ""
expect "OLD.TAP game.tap song.wav " vori-tape merge -o out.tap ""
expect "OLD.TAP game.tap " vori-tape synth ""
expect "song.wav " vori-tape synth game.tap ""
expect "OLD.TAP game.tap " vori-tape synth --format ep128emu game.tap ""
expect "--hex " vori-tape show --hex
expect "OLD.TAP game.tap " vori-tape show ""
expect " " vori-tape show game.tap ""
expect "song.wav " vori-tape decode ""
expect "OLD.TAP game.tap " vori-tape decode song.wav ""
expect "notes.txt " vori-tape decode --labels ""
expect "OLD.TAP game.tap " vori-tape decode --labels notes.txt song.wav ""
expect "OLD.TAP game.tap notes.txt song.wav " vori-tape build -o x.tap ""
expect "--at " vori-tape add --a
expect "-- --at --force --help --output --quiet -h -o -q " vori-tape add -
expect "OLD.TAP game.tap " vori-tape add --at 2 ""
expect "OLD.TAP game.tap notes.txt song.wav " vori-tape add game.tap ""
expect "OLD.TAP game.tap " vori-tape remove ""
expect " " vori-tape rename game.tap ""
expect "-- --directory --help --quiet -C -h -q " vori-tape extract -
expect "OLD.TAP game.tap " vori-tape join -o all.tap ""
# decode and merge offer every recording decode reads; synth offers what it writes.
# Recordings in other containers, beside files that are none.
mkdir audio
touch audio/a.flac audio/B.FLAC audio/c.ogg audio/d.opus audio/e.mp3 audio/f.aiff audio/g.aif \
      audio/h.au audio/i.caf audio/j.w64 audio/k.rf64 audio/l.voc audio/m.wav audio/n.raw \
      audio/o.txt audio/p.tap
recordings="audio/B.FLAC audio/a.flac audio/c.ogg audio/d.opus audio/e.mp3 audio/f.aiff audio/g.aif \
audio/h.au audio/i.caf audio/j.w64 audio/k.rf64 audio/l.voc audio/m.wav "
expect "$recordings" vori-tape decode audio/
expect "$recordings" vori-tape decode --channel left audio/
expect "${recordings}audio/p.tap " vori-tape merge -o x.tap audio/
expect "audio/B.FLAC audio/a.flac audio/c.ogg audio/f.aiff audio/g.aif audio/m.wav " vori-tape synth game.tap audio/
expect "audio/B.FLAC audio/a.flac audio/c.ogg audio/f.aiff audio/g.aif audio/m.wav " vori-tape synth --format flac game.tap audio/
expect "aiff ep128emu flac ogg wav " vori-tape synth --format ""
expect "--format " vori-tape synth --fo
exit $failed
