# bash completion for zraudio. The commands, each command's options and what each option's
# value is are read from the tool's own --help, so the completion follows the installed
# program: a value shown as a|b|c is one of those, FILE, OUT or PATH a file, SINK or SOURCE a
# device as `zraudio devices` lists it, anything else (N, HZ, 0-100) is the user's to type.

# The sinks or sources (`sink` or `source`), by name, as `zraudio devices` lists them:
# "sink    NAME  ...": the sound server's, or under ALSA (ZRAUDIO_WAVE_BACKEND=alsa, or no
# server answering) ALSA's PCMs, which -d then names.
_zraudio_devices()
{
    "$1" devices 2>/dev/null | awk -v kind="$2" '$1 == kind { print $2 }'
}

_zraudio()
{
    local cur prev words cword split
    _init_completion -s || return

    if [[ $cword -eq 1 ]]; then
        local commands
        commands=$("$1" --help 2>/dev/null | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} /^$/ {on = 0}')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local help
    help=$("$1" "${words[1]}" --help 2>/dev/null) || return
    # The help's option lines, in the block after "options:": "  -c, --codec pcma|pcmu|pcm",
    # "      --json", the value one space after the name and the text two or more after it
    # (or on the next lines, which are indented further).
    local re='^(  -([a-zA-Z]), |      )(--[a-z-]+)( ([^ ]+))?(  |$)'
    local line on=0 short
    local options=()
    local -A values=()
    while IFS= read -r line; do
        if [[ $line == options: ]]; then
            on=1
        elif [[ -z $line ]]; then
            on=0
        elif [[ $on == 1 && $line =~ $re ]]; then
            short=${BASH_REMATCH[2]:+-${BASH_REMATCH[2]}}
            options+=($short "${BASH_REMATCH[3]}")
            if [[ -n ${BASH_REMATCH[5]} ]]; then
                values[${BASH_REMATCH[3]}]=${BASH_REMATCH[5]}
                [[ -n $short ]] && values[$short]=${BASH_REMATCH[5]}
            fi
        fi
    done <<<"$help"

    if [[ -n ${values[$prev]:-} ]]; then
        case ${values[$prev]} in
            *'|'*) COMPREPLY=($(compgen -W "${values[$prev]//|/ }" -- "$cur")) ;;
            FILE | OUT | PATH) _filedir ;;
            SINK) COMPREPLY=($(compgen -W "$(_zraudio_devices "$1" sink)" -- "$cur")) ;;
            SOURCE) COMPREPLY=($(compgen -W "$(_zraudio_devices "$1" source)" -- "$cur")) ;;
        esac
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        return
    fi
    # A file argument only where the usage line ends in one: "usage: zraudio play [options]
    # FILE|-", not capture's "-o FILE|-".
    local file_re='\[options\] [^- ]*FILE'
    if [[ ${help%%$'\n'*} =~ $file_re ]]; then
        _filedir
    fi
}
complete -F _zraudio zraudio
