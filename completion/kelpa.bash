# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Completion for bash of kill, tyvar, tezzo, free and uptime: signal names as the installed programs
# list them, priorities, option letters, the long options, and the terminals, users, process IDs and command
# names of the running system. Installed once under each command's name.

# The programs of the tree this file was installed with, else those found on the path.
_kelpa_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../bin" 2>/dev/null && pwd)
[[ -x $_kelpa_bin/tyvar ]] || _kelpa_bin=$(dirname "$(type -P tyvar 2>/dev/null)" 2>/dev/null)

# Sets COMPREPLY to the lines of $1 that begin with $cur. Not through compgen -W, which would
# expand the words: anyone can name a process $(...).
_kelpa_reply()
{
    COMPREPLY=()
    local word
    while IFS= read -r word; do
        [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$word")
    done <<<"$1"
}

# The signal names after prefix $1, written with SIG where the word begun has it.
_kelpa_signals()
{
    local prefix=$1 sig=
    [[ ${cur#"$prefix"} == SIG* ]] && sig=SIG
    local name
    for name in $("$_kelpa_bin/tyvar" -l 2>/dev/null); do
        printf '%s\n' "$prefix$sig$name"
    done
}

_kelpa_pids()
{
    local dir
    for dir in /proc/[1-9]*; do
        printf '%s\n' "${dir#/proc/}"
    done
}

_kelpa_terminals()
{
    printf '%s\n' '?'
    local dev
    for dev in /dev/pts/[0-9]* /dev/tty[0-9]* /dev/ttyS[0-9]* /dev/console; do
        [[ -c $dev ]] && printf '%s\n' "${dev#/dev/}"
    done
}

_kelpa_commands()
{
    local comm
    for comm in /proc/[1-9]*/comm; do
        [[ -r $comm ]] && printf '%s\n' "$(<"$comm")"
    done 2>/dev/null | sort -u
}

# The wait option's two forms; a schedule after '=' is the user's to write.
_kelpa_wait=$'--wait\n--wait='

# Lets a reply that ends in '=' be followed by its value, not a blank.
_kelpa_no_space_after_equals()
{
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
}

_kelpa_kill()
{
    local cur prev words cword
    _init_completion -n = || return
    if ((cword == 1)) && [[ $cur == -* ]]; then
        _kelpa_reply "$(printf '%s\n' -s -n -l -L -V --version "$_kelpa_wait" --outcome --json --help; _kelpa_signals -)"
        _kelpa_no_space_after_equals
    elif ((cword == 2)) && [[ $prev == -[sn] ]]; then
        _kelpa_reply "$(_kelpa_signals '')"
    elif ((cword >= 2)) && [[ ${words[1]} == -[lL] && $cur == --* ]]; then
        _kelpa_reply '--json'
    elif ((cword >= 2)) && [[ ${words[1]} == -l ]]; then
        _kelpa_reply "$(_kelpa_signals '')"
    elif [[ $cur == --* ]]; then
        _kelpa_reply "$_kelpa_wait"$'\n--outcome\n--json'
        _kelpa_no_space_after_equals
    else
        _kelpa_reply "$(_kelpa_pids)"
    fi
}

# The value of --tree= or --cgroup= being typed: a tree's root is a process; a group is a
# directory (a group path is typed whole). False where cur is neither.
_kelpa_unit_value()
{
    if [[ $cur == --tree=* ]]; then
        _kelpa_reply "$(_kelpa_pids | sed 's/^/--tree=/')"
        return 0
    fi
    if [[ $cur == --cgroup=* ]]; then
        _kelpa_reply "$(compgen -d -- "${cur#--cgroup=}" | sed 's|^\(.*\)$|--cgroup=\1/|')"
        compopt -o nospace 2>/dev/null
        return 0
    fi
    return 1
}

_kelpa_select()
{
    local cur prev words cword
    _init_completion -n = || return
    local letters=$'-f\n-i\n-v\n-w\n-n\n-t\n-u\n-p\n-c\n--cmdline=\n--older=\n--younger=\n--cgroup=\n--tree=\n--inode\n--json\n--help'
    # tezzo takes no wait: a priority ends nothing.
    [[ ${words[0]##*/} == tyvar ]] && letters+=$'\n'$_kelpa_wait$'\n--outcome'
    # After a cluster that ends in its first criterion letter, that letter's data: only that
    # kind. (Every character after a criterion letter is data: -ct names the command t.)
    if ((cword > 1)) && [[ $prev =~ ^-[fivwn]*[tupc]$ ]]; then
        case ${prev: -1} in
        t) _kelpa_reply "$(_kelpa_terminals)" ;;
        u) _kelpa_reply "$(compgen -u)" ;;
        p) _kelpa_reply "$(_kelpa_pids)" ;;
        c) _kelpa_reply "$(_kelpa_commands)" ;;
        esac
        return
    fi
    _kelpa_unit_value && return
    if ((cword == 1)) && [[ ${words[0]##*/} == tezzo ]] && [[ $cur == [-+]* ]]; then
        _kelpa_reply "$(printf '+%d\n' {0..19}; printf -- '-%d\n' {1..20}; printf '%s\n' "$letters" -l -L -V)"
        return
    fi
    if ((cword == 1)) && [[ $cur == -* ]]; then
        _kelpa_reply "$(printf '%s\n' "$letters" -l -L -V --version; _kelpa_signals -)"
        _kelpa_no_space_after_equals
        return
    fi
    if [[ $cur == -* ]]; then
        _kelpa_reply "$letters"
        _kelpa_no_space_after_equals
        return
    fi
    _kelpa_reply "$(_kelpa_terminals; compgen -u; _kelpa_pids; _kelpa_commands)"
}

_kelpa_free()
{
    local cur prev words cword
    _init_completion -n = || return
    [[ $prev == -[sc] ]] && return
    _kelpa_unit_value && return
    _kelpa_reply $'-b\n-k\n-m\n-g\n-h\n-l\n-o\n-t\n-s\n-c\n-C\n-V\n--json\n--detail\n--account\n--pressure\n--cgroup=\n--tree=\n--prometheus\n--textfile=\n--help'
    _kelpa_no_space_after_equals
}

_kelpa_uptime()
{
    local cur prev words cword
    _init_completion -n = || return
    # -C goes with -p or -s; every other option stands alone; --json and --pressure go with
    # any but -V; the Prometheus text with -C and --pressure alone; --awake and --help alone.
    local given=" ${words[*]:1:cword-1} " offered=() long metrics=0
    [[ $given == *" --prometheus "* || $given == *" --textfile="* ]] && metrics=1
    ((cword == 1)) && offered+=(--awake --help)
    for long in --json --pressure; do
        [[ $given != *" $long "* && $given != *" -V "* ]] && ! ((metrics && ${#long} == 6)) && offered+=("$long")
    done
    if ((!metrics)) && [[ $given != *" -"[psV]" "* && $given != *" --json "* ]]; then
        offered+=(--prometheus --textfile=)
    fi
    if ((metrics)); then
        [[ $given != *" -C "* ]] && offered+=(-C)
    elif [[ $given != *" -"[CpsV]" "* ]]; then
        offered+=(-C -p -s)
        [[ $given != *" --json "* && $given != *" --pressure "* ]] && offered+=(-V)
    elif [[ $given == *" -C "* && $given != *" -"[ps]" "* ]]; then
        offered+=(-p -s)
    elif [[ $given == *" -"[ps]" "* && $given != *" -C "* ]]; then
        offered+=(-C)
    fi
    _kelpa_reply "$(printf '%s\n' "${offered[@]}")"
    _kelpa_no_space_after_equals
}

complete -F _kelpa_kill kill
complete -F _kelpa_select tyvar tezzo
complete -F _kelpa_free free
complete -F _kelpa_uptime uptime
