# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion for vori-tape

# Offers the files whose names end in one of the extensions ("tap", "tap|wav"),
# either case, and the folders; through bash-completion's _filedir when loaded.
_vori_tape_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "@($1)"
        return
    fi
    local IFS=$'\n' extensions="$1|${1^^}"
    COMPREPLY=($(
        shopt -s extglob
        compgen -f -X "!*.@($extensions)" -- "$cur"
        compgen -d -- "$cur"
    ))
}

# What decode and merge read: every container libsndfile reads but raw samples,
# under each extension its files go by.
_vori_tape_audio="wav|wave|rf64|w64|aif|aiff|aifc|flac|ogg|oga|opus|mp3|mp2|mp1|au|snd|caf|voc|wve"
_vori_tape_audio+="|avr|htk|iff|svx|8svx|mat|mpc|nist|paf|pvf|sd2|sds|sf|ircam|xi"
# What synth writes.
_vori_tape_written="wav|flac|ogg|aiff|aif"

_vori_tape() {
    local cur prev words cword
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="synth decode merge extract build list show add remove rename move describe join
        play record devices"

    # The command is the first word after the global options.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -q | --quiet) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --speed) COMPREPLY=($(compgen -W "half normal max" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "wav flac ogg aiff ep128emu" -- "$cur")); return ;;
        --channel) COMPREPLY=($(compgen -W "auto left right mix" -- "$cur")); return ;;
        --seconds | --at) return ;;
        -C | --directory) _filedir -d 2>/dev/null || COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --device)
            local kind=sink
            [[ $command == record ]] && kind=source
            COMPREPLY=($(compgen -W "$(vori-tape devices 2>/dev/null |
                awk -F '\t' -v k="$kind" '$1 == k { print $2 }')" -- "$cur"))
            return
            ;;
        -o | --output) _vori_tape_files tap; return ;;
        --labels) _vori_tape_files txt; return ;;
        --picture) _vori_tape_files png; return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-q --quiet -h --help -V --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="-h --help -q --quiet" files=tap
    case $command in
        synth) options+=" --speed --format" ;;
        decode) options+=" --exact --channel --no-repair --report --json --labels --picture"
            files=$_vori_tape_audio ;;
        merge) options+=" --no-repair -o --output"; files="tap|$_vori_tape_audio" ;;
        build) options+=" -o --output"; files="" ;;
        list) options+=" --json" ;;
        show) options+=" --hex" ;;
        play) options+=" --speed --device" ;;
        record) options+=" --device --seconds --no-repair" ;;
        devices) files=none ;;
        extract) options+=" -C --directory"; files=tap ;;
        add) options+=" --at -o --output --force" ;;
        remove | rename | move | describe) options+=" -o --output --force" ;;
        join) options+=" -o --output --force" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
        return
    fi
    # synth's second name is the audio it writes, decode's the image it saves.
    if [[ $command == synth || $command == decode ]]; then
        local given=0 j
        for ((j = i + 1; j < cword; j++)); do
            [[ ${words[j]} != -* && ${words[j - 1]} != @(--speed|--format|--channel|--labels|--picture) ]] &&
                given=$((given + 1))
        done
        # The emulator's tape files are named .tap too, and a side takes several images.
        if ((given >= 1)) && [[ " ${words[*]} " != *" ep128emu "* ]]; then
            [[ $command == synth ]] && files=$_vori_tape_written || files=tap
        fi
    fi
    # After the tape: add takes any files; the others take names on the tape, which are not files here.
    case $command in
        add | remove | rename | move | describe | extract | show)
            local given=0 j
            for ((j = i + 1; j < cword; j++)); do
                [[ ${words[j]} != -* && ${words[j - 1]} != @(-o|--output|--at|-C|--directory) ]] &&
                    given=$((given + 1))
            done
            if ((given >= 1)); then
                [[ $command == add ]] && files="" || files=none
            fi
            ;;
    esac
    case $files in
        none) ;;
        "") _filedir 2>/dev/null || COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) _vori_tape_files "$files" ;;
    esac
} &&
    complete -F _vori_tape vori-tape
