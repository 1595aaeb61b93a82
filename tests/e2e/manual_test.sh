#!/usr/bin/env bash
# The manual page renders without warnings, has an entry for every option of the help screen
# (and none for an option the program lacks) showing the help screen's default, and installs
# beside the binary, compressed.
source "$E2E_DIR/lib.sh"
need man groff
page=$E2E_DIR/../../man/kalvon.1

# expect_quiet NAME COMMAND...: the command succeeds and writes nothing to stderr.
expect_quiet() {
    local name=$1
    shift
    "$@" 2>"$SCRATCH/.quiet" >/dev/null || fail "$name: status $?"
    expect_eq "$name: messages" "" "$(cat "$SCRATCH/.quiet")"
}

expect_quiet "man -l" env LC_ALL=C man --warnings -l "$page"
expect_quiet "groff" groff -ww -z -man "$page"
if command -v mandoc >/dev/null; then
    # lint writes its findings to stdout; every level, style included, counts.
    expect_eq "mandoc lint" "" "$(mandoc -T lint -W style "$page" 2>&1)"
fi

# Each entry of the rendered OPTIONS section on one line: the tag, a tab, the text with its
# blanks squeezed.
LC_ALL=C MANWIDTH=80 man -l "$page" >"$SCRATCH/rendered" 2>/dev/null
entries=$(awk '
    /^[A-Z]/ { inOptions = $0 == "OPTIONS"; next }
    !inOptions { next }
    /^       -/ { if (tag != "") print tag "\t" text; sub(/^ +/, ""); tag = $0; text = ""; next }
    tag != "" && NF { sub(/^ +/, ""); text = text " " $0 }
    END { if (tag != "") print tag "\t" text }
' "$SCRATCH/rendered" | tr -s ' ')
[ -n "$entries" ] || fail "no option entries in the rendered page"

# entry_text NAME: the text of the entry whose tag names -NAME ("-input dir", "-help, -h").
entry_text() {
    local tag text
    while IFS=$'\t' read -r tag text; do
        if [[ ", $tag," =~ ,\ -$1[\ ,] ]]; then
            printf '%s' "$text"
            return 0
        fi
    done <<<"$entries"
    return 1
}

run -h
help=$OUT
names=()
while IFS= read -r line; do
    [[ $line =~ ^\ \ -([a-z-]+)(,\ -([a-z-]+))? ]] || continue
    name=${BASH_REMATCH[1]}
    names+=("$name" ${BASH_REMATCH[3]:+"${BASH_REMATCH[3]}"})
    IFS= read -r usage
    if [[ $usage =~ (\(default:\ .*\))$ ]] && text=$(entry_text "$name") && [[ $text != *"${BASH_REMATCH[1]}"* ]]; then
        fail "entry of -$name lacks ${BASH_REMATCH[1]}: $text"
    fi
done <<<"$help"
[ "${#names[@]}" -gt 0 ] || fail "no options found on the help screen"
for name in "${names[@]}"; do
    entry_text "$name" >/dev/null || fail "no entry for -$name"
done
while IFS=$'\t' read -r tag _; do
    for word in ${tag//,/ }; do
        [[ $word == -* && " ${names[*]} " != *" ${word#-} "* ]] && fail "entry for unknown option $word"
    done
done <<<"$entries"

build=$(dirname "$KALVON")
prefix=$SCRATCH/prefix
cmake --install "$build" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$SCRATCH/install.log")"
installed=$prefix/share/man/man1/kalvon.1.gz
gzip -dc "$installed" | cmp -s "$page" - || fail "installed page differs from man/kalvon.1"
expect_eq "page found by man" "$installed" "$(man -M "$prefix/share/man" -w kalvon 2>&1)"
KALVON=$prefix/bin/kalvon run -h
expect_eq "installed binary's help" "$help" "$OUT"

finish
