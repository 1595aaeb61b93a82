#!/usr/bin/env bash
# What killed runs left is swept, and nothing else: not a user's file that looks alike, and
# not the temporary of a run that is making it at that very moment.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# hidden_in DIR: the hidden names in DIR, sorted.
hidden_in() {
    (cd "$1" && ls -A | grep '^\.' | LC_ALL=C sort | xargs)
}

# A user's notes beside an input and beside a target, named like a temporary of x.opus but
# for the id, and a leftover of a killed run beside each, all as old as a day.
mkdir music out
printf 'x' >music/x.mp3
for dir in music out; do
    printf 'notes\n' >"$dir/.x.kalvon-notes.opus"
    printf 'left' >"$dir/.x.kalvon-123-4.opus"
done
touch -d yesterday music/.x.* out/.x.*
run -input music
expect_status 0 "beside the inputs: $ERR"
expect_eq "beside the inputs: hidden files left" ".x.kalvon-notes.opus" "$(hidden_in music)"
run -input music -output out
expect_status 0 "beside the targets: $ERR"
expect_eq "beside the targets: hidden files left" ".x.kalvon-notes.opus" "$(hidden_in out)"
expect_eq "the notes" "notes notes" "$(cat music/.x.kalvon-notes.opus out/.x.kalvon-notes.opus | xargs)"

# Two runs on one tree, the second started while the first makes its temporaries: the
# second's sweep of each folder meets the first's temporaries as they are made.
rm -rf music out
for i in $(seq 100); do
    mkdir -p "tree/$i"
    printf '%s' "$i" >"tree/$i/song.mp3"
done
for round in $(seq 20); do
    "$KALVON" -input tree -threads 8 </dev/null >first.out 2>first.err &
    first=$!
    "$KALVON" -input tree -threads 8 </dev/null >second.out 2>second.err
    second_status=$?
    wait "$first"
    first_status=$?
    [ "$first_status" = 0 ] || fail "round $round: the first run: status $first_status: $(cat first.err)"
    [ "$second_status" = 0 ] || fail "round $round: the second run: status $second_status: $(cat second.err)"
    left=$(find tree -name '.*' | head -n 3)
    [ -z "$left" ] || fail "round $round: left behind: $left"
    [ "$FAILURES" = 0 ] || break
done
for i in $(seq 100); do
    [ "$(encoded_from "tree/$i/song.opus")" = "encoded tree/$i/song.mp3" ] || fail "tree/$i/song.opus is not its input's"
done

finish
