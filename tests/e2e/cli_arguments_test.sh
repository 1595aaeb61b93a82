#!/usr/bin/env bash
# Where parsing stops and what a value may hold, seen through a dry run: a "--" ends the
# options, a value is taken whatever it looks like, the last one wins.
source "$E2E_DIR/lib.sh"

mkdir -p music/sub -- -verbose
touch music/a.mp3 music/sub/b.mp3 -- -verbose/c.mp3

listing() {
    printf 'Found %d audio files\nDry run - would convert the following files:\n' $#
    printf '  %s\n' "$@"
}
ALL=$(listing "music/a.mp3 -> music/a.opus" "music/sub/b.mp3 -> music/sub/b.opus")
TOP=$(listing "music/a.mp3 -> music/a.opus")

# expect_listing EXPECTED ARGS...
expect_listing() {
    local expected=$1
    shift
    run "$@"
    expect_eq "stdout of $*" "$expected"$'\n' "$OUT"
    expect_eq "stderr of $*" "" "$ERR"
    expect_status 0 "$*"
}

# A "--" with nothing after it ends the options and is no fault.
expect_listing "$ALL" -dry-run -input music --
# A false word after "=" is the only way to switch recursion off.
expect_listing "$TOP" -dry-run -input music -recursive=false
expect_listing "$TOP" -dry-run -input music --recursive=0
expect_listing "$TOP" -dry-run -input music -recursive=F
# The next argument is the value even when it looks like an option; the last value wins.
expect_listing "$(listing "-verbose/c.mp3 -> -verbose/c.opus")" -dry-run -input -verbose
expect_listing "$ALL" -dry-run -input nosuch --input=music
expect_listing "$(listing "music/a.mp3 -> out/a.ogg" "music/sub/b.mp3 -> out/b.ogg")" \
    -dry-run -input music -output -format -output=out -format=ogg
expect_listing "$(listing "music/a.mp3 -> a=b/a.opus" "music/sub/b.mp3 -> a=b/b.opus")" \
    -dry-run -input music -output=a=b
# -keep-tree keeps the path below the input, however the input is written; beside the input
# it changes nothing.
expect_listing "$(listing "music/a.mp3 -> out/a.opus" "music/sub/b.mp3 -> out/sub/b.opus")" \
    -dry-run -input ./music/ -output out -keep-tree
expect_listing "$ALL" -dry-run -input music -keep-tree
[ -e out ] && fail "a dry run with -keep-tree made a directory"

finish
