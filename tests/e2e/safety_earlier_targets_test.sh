#!/usr/bin/env bash
# With the real ffmpeg: a target that an earlier run made survives a later run that meets it.
# Album by album into one flat folder, the second album's clashing track is refused and kept
# (the first album's target is the only copy of its song);
# a re-encode that fails leaves every earlier target byte for byte; words after the options
# convert and delete nothing.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

duration() {
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null | awk '{ printf "%.1f", $1 }'
}

mkdir A B
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=3 A/01.flac || fail "making A/01.flac"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=5 B/01.flac || fail "making B/01.flac"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 B/02.flac || fail "making B/02.flac"

run -input A -output out -delete
expect_status 0 "album A: $ERR"
expect_eq "album A: target lasts" 3.0 "$(duration out/01.opus)"
cp out/01.opus album-a.opus

run -dry-run -input B -output out -delete
expect_eq "album B: dry run" "Found 2 audio files
Dry run - would convert the following files:
  B/01.flac -> out/01.opus (refused: target out/01.opus is the only copy of A/01.flac)
  B/02.flac -> out/02.opus
" "$OUT"

run -input B -output out -delete
expect_status 1 "album B"
expect_eq "album B: the refusal" \
    "Error converting files: conversion errors: [failed to convert B/01.flac: target out/01.opus is the only copy of A/01.flac]" \
    "$(fatal_message)"
[[ $OUT == *"| OK: 1 | Fail: 1 |"* ]] || fail "album B: the refusal is not counted in Fail: $OUT"
[ -f B/01.flac ] || fail "album B: B/01.flac is gone"
[ -e B/02.flac ] && fail "album B: B/02.flac stayed though converted"
cmp -s out/01.opus album-a.opus || fail "album B: album A's target changed"
expect_eq "album B: B/02's target lasts" 1.0 "$(duration out/02.opus)"
expect_eq "album B: what out holds" "01.opus 02.opus" "$(ls -A out | xargs)"

# A re-encode that fails every file, beside the inputs (where earlier targets are replaced)
# and into the flat folder: each earlier target stays as it was, and so does its original.
mkdir album
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=330:duration=2 album/x.wav album/y.flac -map 0 ||
    fail "making the album"
run -input album
expect_status 0 "album: first run: $ERR"
cp -a album album-before
for where in "-output ." "-output out"; do
    # shellcheck disable=SC2086
    run -input album $where -bitrate 999 -delete
    expect_status 1 "bitrate 999, $where"
    [[ $(fatal_message) == *"failed to convert album/x.wav: ffmpeg conversion failed: exit status 1"* ]] ||
        fail "bitrate 999, $where: $ERR"
    diff -r album-before album >/dev/null || fail "bitrate 999, $where: the album changed"
    cmp -s out/01.opus album-a.opus || fail "bitrate 999, $where: out/01.opus changed"
    expect_eq "bitrate 999, $where: what out holds" "01.opus 02.opus" "$(ls -A out | xargs)"
done

# kalvon -delete DIR, from a directory that holds music.
cd album && run -delete ../B
cd "$SCRATCH" || exit 1
expect_status 2 "a word after the options"
[[ $ERR == "unexpected argument: ../B"$'\n'* ]] || fail "a word after the options: $ERR"
diff -r album-before album >/dev/null || fail "a word after the options: the current directory changed"
[ -f B/01.flac ] || fail "a word after the options: B/01.flac is gone"
finish
