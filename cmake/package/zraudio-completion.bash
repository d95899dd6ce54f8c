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
        -o | --output | --module)
            _filedir
            return
            ;;
        --seconds | --volume | -s | -d | --device | --sink)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        # The option lines of the help begin with the option's names: "  -c, --codec CODEC  ...".
        options=$("$1" "${words[1]}" --help 2>/dev/null |
            awk '/^ +-/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i } }')
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _zraudio zraudio
