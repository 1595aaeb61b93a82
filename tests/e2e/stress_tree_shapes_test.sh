#!/usr/bin/env bash
# Trees of awkward shape: 20,000 entries in one directory are all listed in byte order, a chain
# 300 directories deep is walked to its end, and a path too long for the system fails the
# scan before anything is converted.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# Upper case, lower case and punctuation first, so that only a byte-wise sort gives the order;
# every fourth name is not audio and must be left out.
mkdir wide
awk 'BEGIN {
    split("B a _", prefixes, " "); split(".txt .mp3 .FLAC .wav", extensions, " ")
    for (i = 0; i < 20000; i++) {
        printf "wide/%s%d%s\n", prefixes[i % 3 + 1], (i * 7919) % 20011, extensions[i % 4 + 1]
    }
}' >wide-entries
xargs -d '\n' touch <wide-entries
grep -v '\.txt$' wide-entries | LC_ALL=C sort | sed 's/^\(.*\)\.[^.]*$/  &SPLIT\1.opus/; s/SPLIT/ -> /' >wide-listing
run -input wide -dry-run
expect_status 0 "dry run over 20000 entries"
expect_eq "wide listing" "Found 15000 audio files
Dry run - would convert the following files:
$(cat wide-listing)
" "$OUT"

deep=deep$(printf '/d%.0s' {1..300})
mkdir -p "$deep"
touch "$deep/bottom.mp3" deep/d/top.mp3
run -input deep -dry-run
expect_status 0 "dry run over 300 levels"
expect_eq "deep listing" "Found 2 audio files
Dry run - would convert the following files:
  $deep/bottom.mp3 -> $deep/bottom.opus
  deep/d/top.mp3 -> deep/d/top.opus
" "$OUT"
run -input deep
expect_status 0 "conversion 300 levels down"
expect_eq "deep target" "encoded $deep/bottom.mp3" "$(fake_target_text "$deep/bottom.opus")"

# Made one level at a time, since no single system call takes the whole path.
name=$(printf 'n%.0s' {1..200})
long=long
mkdir long && touch long/a.mp3
(
    cd long || exit 1
    for _ in {1..22}; do
        mkdir "$name" && cd "$name" || exit 1
    done
    touch z.mp3
)
while [ ${#long} -lt 4096 ]; do
    long+=/$name
done
rm -rf "$FAKE_FFMPEG_DIR/calls"
run -input long
expect_status 1 "scan of a path beyond the limit"
expect_eq "too long" "Error scanning for audio files: lstat $long: file name too long" "$(fatal_message)"
expect_eq "stdout of the failed scan" "" "$OUT"
expect_eq "encoder calls" "" "$(ls "$FAKE_FFMPEG_DIR/calls" 2>/dev/null)"
finish
