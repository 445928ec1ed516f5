# bash completion for zelmar-cli: commands, options, archives, the ports it lists and the
# instruments of its store.
_zelmar_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'

    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$(zelmar-cli ports 2>/dev/null | cut -f1)" -- "$cur"))
            return
            ;;
        --csv)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --instrument)
            COMPREPLY=($(compgen -W "$(zelmar-cli instruments 2>/dev/null |
                sed -n 's/^Прибор \([^:]*\):.*/\1/p')" -- "$cur"))
            return
            ;;
    esac

    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            ports | flash | clock | info | read | instruments) command=${COMP_WORDS[i]} ;;
        esac
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--port\n--trace\n--offline\n--instrument\n--csv\n--help' -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W $'ports\nflash\nclock\ninfo\nread\ninstruments' -- "$cur"))
    elif [[ $command == read && $prev == read ]]; then
        COMPREPLY=($(compgen -W $'hour\nminute' -- "$cur"))
    fi
}
complete -F _zelmar_cli zelmar-cli
