# Bash completion for retrace6, scriptsplit, voxpack, binsplit and unpress.
#
# Installed once under each program's name in share/bash-completion/completions/,
# where bash-completion's loader looks when a program is first completed; loading
# it for one program sets up all five. It needs nothing but bash itself, so it can
# also be sourced by hand: `. completions/advtools.bash`.
#
# Options are completed where each program reads them, and file names filtered by
# what each program takes at that place (folders are always offered, to go down).

# Sets `words` and `cword` (the command line's words, the one under the cursor), and
# `cur` and `prev` (that word and the one before, as the program will get them).
# bash hands a completion the words as typed ("my\ games", "'Sam & Max"), and cut also
# at ':' and '=' (COMP_WORDBREAKS); but a saved Mac name holds ':' ("Save:Load
# Dialog"), so the pieces that touch are joined again and the quoting is removed.
_advtools_init() {
    words=() cword=0 _advtools_glued=0
    local rest=$COMP_LINE stripped piece i j=-1
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        piece=${COMP_WORDS[i]}
        stripped=${rest#"${rest%%[![:space:]]*}"}
        if ((j >= 0)) && [[ ${#stripped} -eq ${#rest} ]] && [[ $piece == [:=]* || ${words[j]} == *[:=] ]]; then
            words[j]+=$piece
            ((i == COMP_CWORD)) && _advtools_glued=1
        else
            words[++j]=$piece
        fi
        rest=${stripped#"$piece"}
        ((i == COMP_CWORD)) && cword=$j
    done
    _advtools_unquote "${words[cword]}"
    cur=$_advtools_word
    prev=""
    if ((cword > 0)); then
        _advtools_unquote "${words[cword - 1]}"
        prev=$_advtools_word
    fi
}

# The word $1 as typed, into _advtools_word, without its quotes and backslashes.
_advtools_unquote() {
    local typed=$1 c quote="" out="" n
    for ((n = 0; n < ${#typed}; n++)); do
        c=${typed:n:1}
        if [[ -n $quote ]]; then
            if [[ $c == "$quote" ]]; then
                quote=""
            elif [[ $quote == '"' && $c == '\' ]] && ((n + 1 < ${#typed})); then
                ((n++))
                out+=${typed:n:1}
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            ((n++))
            out+=${typed:n:1}
        else
            out+=$c
        fi
    done
    _advtools_word=$out
}

# bash puts a completion in place of the last piece of a word it cut at ':' or '='
# only: the part before goes off each completion.
_advtools_trim() {
    ((_advtools_glued)) || return 0
    local keep=${cur%"${cur##*[:=]}"} i
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]#"$keep"}
    done
}

# Adds to COMPREPLY the folders and files that start with $1 and, where extensions
# are given, end in one of them in any case (".001" takes GAME.001 and game.001).
_advtools_files() {
    local cur=$1 name lower ext
    shift
    compopt -o filenames 2>/dev/null
    local -a names
    mapfile -t names < <(compgen -f -- "$cur")
    for name in "${names[@]}"; do
        if [[ -d $name || $# -eq 0 ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        lower=${name,,}
        for ext in "$@"; do
            if [[ $lower == *"$ext" ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done
}

# Adds to COMPREPLY the folders that start with $1.
_advtools_folders() {
    compopt -o filenames 2>/dev/null
    local -a names
    mapfile -t names < <(compgen -d -- "$1")
    COMPREPLY+=("${names[@]}")
}

# Adds to COMPREPLY the words of $2 that start with $1.
_advtools_words() {
    local -a names
    mapfile -t names < <(compgen -W "$2" -- "$1")
    COMPREPLY+=("${names[@]}")
}

# retrace6 and scriptsplit read one-letter switches in groups of any case ("-6so"):
# a group offers itself and itself with each letter it does not hold yet; once it
# names a version (6, 7, 8, or p for the Humongous dialect), no other version.
_advtools_switch_group() {
    local cur=$1 letter letters="o i e f w c x h s"
    [[ ${cur,,} == *[678p]* ]] || letters="6 7 8 p $letters"
    COMPREPLY+=("$cur")
    for letter in $letters; do
        [[ ${cur,,} == *"$letter"* ]] || COMPREPLY+=("$cur$letter")
    done
}

_advtools_retrace6() {
    if [[ $cur =~ ^-[0-9A-Za-z]+$ ]]; then
        _advtools_switch_group "$cur"
    elif [[ $cur == -* ]]; then
        _advtools_words "$cur" "-6 -7 -8 -p -o -i -e -f -w -c -x -h -s --structured --graph --help --version"
    else
        _advtools_files "$cur" .scr
    fi
}

_advtools_scriptsplit() {
    if [[ $prev == --index ]]; then
        _advtools_files "$cur" .000 .la0 .he0
        return
    fi
    if [[ $cur =~ ^-[0-9A-Za-z]+$ ]]; then
        _advtools_switch_group "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        _advtools_words "$cur" "-6 -7 -8 -p -o -i -e -f -w -c -x -h -s --structured --html --graph --force --index --help --version"
        return
    fi
    # The first name is the data file, the second the folder to write.
    local i files=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --index) ((i++)) ;;
            -*) ;;
            *) ((files++)) ;;
        esac
    done
    case $files in
        0) _advtools_files "$cur" .001 .la1 .la2 .he1 ;;
        1) _advtools_folders "$cur" ;;
    esac
}

_advtools_voxpack() {
    # The encoder is chosen by the first argument only; each takes its own options.
    local format=mp3
    case ${words[1]} in
        --vorbis) format=vorbis ;;
        --flac) format=flac ;;
    esac
    case $prev in
        -o | --output)
            _advtools_files "$cur"
            return ;;
        -j | --jobs) return ;;
        -V) [[ $format == mp3 ]] && { _advtools_words "$cur" "0 1 2 3 4 5 6 7 8 9"; return; } ;;
        -q)
            case $format in
                mp3) _advtools_words "$cur" "0 1 2 3 4 5 6 7 8 9" ;;
                vorbis) _advtools_words "$cur" "-1 0 1 2 3 4 5 6 7 8 9 10" ;;
            esac
            return ;;
        -l) [[ $format == flac ]] && { _advtools_words "$cur" "0 1 2 3 4 5 6 7 8"; return; } ;;
        -b | -B) [[ $format != flac ]] && return ;;
    esac
    if [[ $cur == -* ]]; then
        local common="--silent -j --jobs -o --output --help --version"
        case $format in
            mp3) _advtools_words "$cur" "-b -B --vbr --abr -V -q $common" ;;
            vorbis) _advtools_words "$cur" "-q -b -B $common" ;;
            flac) _advtools_words "$cur" "-l $common" ;;
        esac
        ((cword == 1)) && _advtools_words "$cur" "--mp3 --vorbis --flac"
        return
    fi
    # The input comes last: a single voice file, or "mac" for the Macintosh layout
    # (voices.idx and voices1.dat, ... in the current folder).
    _advtools_words "$cur" mac
    _advtools_files "$cur" .voc
}

_advtools_binsplit() {
    if [[ $prev == -d ]]; then
        _advtools_folders "$cur"
        return
    fi
    # Options may stand before or after the data file, up to "--".
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _advtools_files "$cur"
            return
        fi
    done
    if [[ $cur == -* ]]; then
        _advtools_words "$cur" "-l -d --utf8 -- --help --version"
        return
    fi
    # A Macintosh data file has no extension of its own.
    _advtools_files "$cur"
}

_advtools_unpress() {
    if [[ $prev == -d ]]; then
        _advtools_folders "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        _advtools_words "$cur" "-d --help --version"
        return
    fi
    # A crunched file keeps its original name; its expansion is NAME.out.
    local i
    local -a crunched
    _advtools_files "$cur"
    for i in "${!COMPREPLY[@]}"; do
        [[ ${COMPREPLY[i]} == *.out && ! -d ${COMPREPLY[i]} ]] || crunched+=("${COMPREPLY[i]}")
    done
    COMPREPLY=("${crunched[@]}")
}

# The one function bash calls, for each of the five: $1 is the command as typed
# (a path too, as in ./build/retrace6).
_advtools_complete() {
    local cur prev cword _advtools_glued _advtools_word
    local -a words
    _advtools_init
    COMPREPLY=()
    case ${1##*/} in
        retrace6) _advtools_retrace6 ;;
        scriptsplit) _advtools_scriptsplit ;;
        voxpack) _advtools_voxpack ;;
        binsplit) _advtools_binsplit ;;
        unpress) _advtools_unpress ;;
    esac
    _advtools_trim
}

complete -F _advtools_complete retrace6 scriptsplit voxpack binsplit unpress
