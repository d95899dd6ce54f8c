# bash completion for zraudio. The commands and their options are read from the tool's own
# --help, so the completion follows the installed program.
_zraudio()
{
    local cur prev words cword
    _init_completion || return

    if [[ $cword -eq 1 ]]; then
        local commands
        commands=$("$1" --help 2>/dev/null | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} /^$/ {on = 0}')
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
    fi

    case $prev in
        --codec)
            COMPREPLY=($(compgen -W "pcma pcmu pcm g726" -- "$cur"))
            return
            ;;
        -o | --module)
            _filedir
            return
            ;;
        --seconds | --volume)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        options=$("$1" "${words[1]}" --help 2>/dev/null | grep -o -- '--\?[a-z][a-z-]*' | grep '^-' | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _zraudio zraudio
