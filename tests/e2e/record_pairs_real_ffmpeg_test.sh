#!/usr/bin/env bash
# With the real ffmpeg: two inputs of one target (song.mp3 and song.wav) over runs that remove
# originals. The target of the first says it is the only copy once its original is gone, so a
# later run never takes it for the other's: no song is lost, beside the inputs, in a kept
# tree, and over shares run one after another or at once.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

seconds() {
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null | awk '{ printf "%.0f", $1 }'
}

# make_pair DIR: DIR/song.mp3 of 1 s and DIR/song.wav of 2 s.
make_pair() {
    mkdir -p "$1" &&
        ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 "$1/song.mp3" &&
        ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 "$1/song.wav" || fail "making the pair in $1"
}

# lost_song PAIR TARGET: what is wrong, if anything, when an original of PAIR was removed: its
# song must be in TARGET, as long as it, and TARGET must say it is the only copy.
lost_song() {
    local gone=
    [ -e "$1/song.mp3" ] || gone+=1
    [ -e "$1/song.wav" ] || gone+=2
    case $gone in
    "") ;;
    1 | 2)
        { [ "$(seconds "$2")" = "$gone" ] && record_of "$2" | grep -qx 'TAG:KALVON_ORIGINAL=gone'; } ||
            printf '%s: %s lasts %s s\n' "$1" "$2" "$(seconds "$2")"
        ;;
    *) printf '%s: both originals gone\n' "$1" ;;
    esac
}

# lost_songs INPUTS OUTPUT: lost_song for each album of INPUTS, its target in the kept tree.
lost_songs() {
    local album
    for album in "$1"/*/; do
        album=${album%/}
        lost_song "$album" "$2/${album##*/}/song.opus"
    done
}

# Beside the inputs: the mp3 goes first, the wav is refused while the mp3 stands and refused
# as its only copy once it is gone.
make_pair beside
run -input beside -delete
expect_status 1 "beside, first run"
expect_eq "beside, first run: refusal" \
    "Error converting files: conversion errors: [failed to convert beside/song.wav: target beside/song.opus is also the target of beside/song.mp3]" \
    "$(fatal_message)"
run -input beside -delete -update
expect_status 1 "beside, second run"
expect_eq "beside, second run: refusal" \
    "Error converting files: conversion errors: [failed to convert beside/song.wav: target beside/song.opus is the only copy of beside/song.mp3]" \
    "$(fatal_message)"
expect_eq "beside: lost song" "" "$(lost_song beside beside/song.opus)"
expect_eq "beside: what is left" "song.opus song.wav" "$(cd beside && echo *)"

# The same in a kept tree.
make_pair tree/A
run -input tree -output copy -keep-tree -delete
expect_status 1 "kept tree, first run"
run -input tree -output copy -keep-tree -delete -update
expect_status 1 "kept tree, second run"
expect_eq "kept tree, second run: refusal" \
    "Error converting files: conversion errors: [failed to convert tree/A/song.wav: target copy/A/song.opus is the only copy of tree/A/song.mp3]" \
    "$(fatal_message)"
expect_eq "kept tree: lost songs" "" "$(lost_songs tree copy)"

# The README's recipe for shares, over eight albums: the shares one after another, twice, then
# all three at once, twice.
for album in 1 2 3 4 5 6 7 8; do
    make_pair "one-by-one/$album"
done
cp -r one-by-one at-once
for _ in 1 2; do
    for k in 1 2 3; do
        run -input one-by-one -output one-by-one-copy -keep-tree -update -delete -shard "$k/3"
    done
done
expect_eq "shares one after another: lost songs" "" "$(lost_songs one-by-one one-by-one-copy)"
expect_eq "shares one after another: originals left" "8 wav" "$(find one-by-one -type f | sed 's/.*\.//' | uniq -c | xargs)"
for _ in 1 2; do
    for k in 1 2 3; do
        "$KALVON" -input at-once -output at-once-copy -keep-tree -update -delete -shard "$k/3" \
            </dev/null >/dev/null 2>&1 &
    done
    wait
done
expect_eq "shares at once: lost songs" "" "$(lost_songs at-once at-once-copy)"
# At once, a share may plan before another made a target's folder and take its pair for two
# targets: the later one is not published, and its original stays.
[ "$(find at-once -name song.mp3 | wc -l)" -lt 8 ] || fail "shares at once: no original removed"

finish
