# bash completion for kalvon: its options with one or two dashes, directories after -input and
# -output, file names after -report, the formats after -format, and true or false after "=" for
# a switch.

_kalvon_valued=" input output bitrate samplerate channels threads format compression shard report exclude copy "
_kalvon_switches=" recursive delete verbose dry-run keep-tree update gain prune version help h "

# _kalvon_name WORD: the option name in WORD, without its one or two dashes.
_kalvon_name()
{
    local name=${1#-}
    printf '%s' "${name#-}"
}

# _kalvon_values OPTION PREFIX: fills COMPREPLY with the values of OPTION that begin with PREFIX.
_kalvon_values()
{
    local name
    name=$(_kalvon_name "$1")
    case $name in
    input | output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$2")
        ;;
    report)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$2")
        ;;
    format) mapfile -t COMPREPLY < <(compgen -W "opus ogg" -- "$2") ;;
    *) [[ $_kalvon_switches == *" $name "* ]] && mapfile -t COMPREPLY < <(compgen -W "true false" -- "$2") ;;
    esac
}

_kalvon()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" before=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    COMPREPLY=()
    # Where "=" breaks words, as by bash's default, it is a word of its own: under the cursor
    # right after it, or just before the value.
    if [[ $cur == "=" && $prev == -* ]]; then
        _kalvon_values "$prev" ""
    elif [[ $prev == "=" && $before == -* ]]; then
        _kalvon_values "$before" "$cur"
    elif [[ $cur == -*=* ]]; then
        _kalvon_values "${cur%%=*}" "${cur#*=}"
        COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
    elif [[ $prev == -* && $_kalvon_valued == *" $(_kalvon_name "$prev") "* ]]; then
        # A switch never takes the next word as its value; these options always do.
        _kalvon_values "$prev" "$cur"
    else
        local names=() name
        for name in $_kalvon_valued $_kalvon_switches; do
            names+=("-$name")
            [[ $cur == -* ]] && names+=("--$name")
        done
        mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
    fi
}

complete -F _kalvon kalvon
