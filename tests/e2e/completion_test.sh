#!/usr/bin/env bash
# The bash completion script, sourced and called as bash calls it: every option of the program
# with one or two dashes, directories after -input and -output, file names after -report, the
# formats after -format, and true or false after "=" for exactly the switches. It installs where bash-completion looks.
source "$E2E_DIR/lib.sh"
script=$E2E_DIR/../../completion/kalvon.bash
source "$script"
expect_eq "registered" "complete -F _kalvon kalvon" "$(complete -p kalvon)"

# complete_words WORD...: the completions of the last WORD of "kalvon WORD...", one a line and
# sorted, as bash splits the line (with "=" a word of its own).
complete_words() {
    COMP_WORDS=(kalvon "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _kalvon
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# The options and their kinds from the program's own usage listing: "  -name type" for an
# option that takes a value, "  -name" alone for a switch.
run -no-such-option
switches=() valued=()
while IFS= read -r line; do
    if [[ $line =~ ^\ \ -([a-z-]+)\ [a-z]+$ ]]; then
        valued+=("${BASH_REMATCH[1]}")
    elif [[ $line =~ ^\ \ -([a-z-]+)($'\t'.*)?$ ]]; then
        switches+=("${BASH_REMATCH[1]}")
    fi
done <<<"$ERR"
[ ${#valued[@]} -gt 0 ] && [ ${#switches[@]} -gt 0 ] || fail "no options read from the usage listing"

for name in "${valued[@]}" "${switches[@]}"; do
    complete_words "-${name:0:2}" | grep -qx -- "-$name" || fail "-${name:0:2} does not complete to -$name"
    complete_words "--${name:0:2}" | grep -qx -- "--$name" || fail "--${name:0:2} does not complete to --$name"
done
for name in "${switches[@]}"; do
    expect_eq "-$name= offers the boolean words" $'false\ntrue' "$(complete_words "-$name" "=")"
    expect_eq "--$name=t" "true" "$(complete_words "--$name" "=" t)"
done
for name in "${valued[@]}"; do
    [ "$name" = format ] || [ "$name" = input ] || [ "$name" = output ] || [ "$name" = report ] || continue
    expect_eq "-$name= offers no boolean word" "" "$(complete_words "-$name" = "" | grep -x 'true\|false')"
done
expect_eq "every single-dash option from nothing" \
    "$(printf -- '-%s\n' "${valued[@]}" "${switches[@]}" | LC_ALL=C sort)" "$(complete_words "")"

mkdir -p music/rock mixes "my songs"
touch music.mp3 mixtape.wav
expect_eq "-input: directories only" $'mixes\nmusic\nmy songs' "$(complete_words -input m)"
expect_eq "--output: directories only" "mixes" "$(complete_words --output mi)"
expect_eq "-output: below a directory" "music/rock" "$(complete_words -output music/)"
expect_eq "-input=: a name with a blank" "my songs" "$(complete_words -input = my)"
expect_eq "-format" $'ogg\nopus' "$(complete_words -format "")"
expect_eq "--format=o" $'ogg\nopus' "$(complete_words --format = o)"
expect_eq "-report: files and directories" $'mixes\nmixtape.wav' "$(complete_words -report mi)"
expect_eq "a number takes no completion" "" "$(complete_words -threads "")"
expect_eq "a share takes no completion" "" "$(complete_words -shard "")"
expect_eq "a pattern takes no completion" "" "$(complete_words -exclude "")"
# A switch does not take the next word, so options are offered there.
expect_eq "after a switch" "-verbose" "$(complete_words -delete -verb)"

# Where "=" does not break words, the option stays part of the completed word.
expect_eq "-verbose=f as one word" "-verbose=false" "$(complete_words -verbose=f)"
expect_eq "-format= as one word" $'-format=ogg\n-format=opus' "$(complete_words -format=)"

build=$(dirname "$KALVON")
cmake --install "$build" --prefix "$SCRATCH/prefix" >"$SCRATCH/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$SCRATCH/install.log")"
cmp -s "$script" "$SCRATCH/prefix/share/bash-completion/completions/kalvon" ||
    fail "installed completion differs from completion/kalvon.bash"

# Root's ~/.bashrc on Debian loads no completion; with the README's line added, a completion
# installed as the README says (--prefix ~/.local) is found.
[ -f /usr/share/bash-completion/bash_completion ] || skip "bash-completion is not installed"
readme_line=$(sed -n "s/^    \(echo '. \/usr\/share\/bash-completion\/.*\)$/\1/p" "$E2E_DIR/../../README.md")
[ -n "$readme_line" ] || fail "no line for ~/.bashrc in the README"
mkdir home && ln -s "$SCRATCH/prefix" home/.local
HOME=$SCRATCH/home bash -c "$readme_line"
expect_eq "a shell with the README's line" "complete -F _kalvon kalvon" \
    "$(HOME=$SCRATCH/home env -u XDG_DATA_HOME -u BASH_COMPLETION_USER_DIR bash -i -c '_completion_loader kalvon; complete -p kalvon' 2>/dev/null)"

finish
