#!/usr/bin/env bash
# -shard K/N: every share plans over the whole tree, so the shares together encode each file
# exactly once and refuse what one run refuses.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

files=()
for album in A B "C d" E; do
    for track in 01 02 03 04 05 06; do
        files+=("m/$album/$track.flac")
    done
done
case_dir shards "${files[@]}" m/E/07.mp3

# encoded_inputs: the input of every encoder call so far, one per line.
encoded_inputs() {
    for call in "$FAKE_FFMPEG_DIR"/calls/*; do
        [ -e "$call" ] && sed -n 2p "$call"
    done
}

run -input m -output o -dry-run
grep ' (refused: ' <<<"$OUT" >one-run-refusals
grep -v ' (refused: ' <<<"$OUT" | sed -n 's/^  \(.*\) -> .*/\1/p' >one-run-encodes
[ -s one-run-refusals ] || fail "the clashing names refused nothing"

shares=0
: >share-refusals
for k in 1 2 3; do
    run -input m -output o -shard "$k/3" -dry-run
    grep ' (refused: ' <<<"$OUT" >>share-refusals
    run -input m -output o -shard "$k/3"
    count=$(sed -n 's/^Share '"$k"' of 3: \([0-9]*\) files$/\1/p' <<<"$OUT")
    [ -n "$count" ] || fail "share $k: no share line in: $OUT"
    shares=$((shares + ${count:-0}))
done
expect_eq "the shares add up" 25 "$shares"
expect_same_lines "the shares refuse what one run refuses" one-run-refusals share-refusals
encoded_inputs >encoded
expect_eq "each file encoded once" "" "$(sort encoded | uniq -d)"
expect_same_lines "the shares encode what one run encodes" one-run-encodes encoded

# A share given as all of the files still says so; without -shard there is no such line.
run -input m -output o -shard 1/1 -dry-run
expect_eq "share 1 of 1" "Share 1 of 1: 25 files" "$(grep '^Share ' <<<"$OUT")"
run -input m -output o -dry-run
expect_eq "no share line without -shard" "" "$(grep '^Share ' <<<"$OUT")"

finish
