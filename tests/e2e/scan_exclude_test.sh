#!/usr/bin/env bash
# -exclude: a library copied from a Mac, with its "._" companions and .Trashes, converted by
# the real ffmpeg with and without the patterns (and again, all up to date: no question); a
# file left out is no target to write over; a folder left out is never opened; patterns with
# "/" and "**" in dry runs.
source "$E2E_DIR/lib.sh"
need ffmpeg

# apple_double FILE: what macOS leaves beside a file on a disk without its metadata.
apple_double() {
    printf '\0\5\26\7\0\2\0\0Mac OS X        \0\2\0\0\0\11\0\0\0\62\0\0\16\260' >"$1"
    head -c 4000 /dev/zero >>"$1"
}

mkdir -p lib/Album "lib/.Trashes/501"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis "lib/Album/01 Intro.ogg" \
    -c:a flac lib/Album/02.flac </dev/null || fail "making the inputs"
apple_double "lib/Album/._01 Intro.ogg"
apple_double lib/Album/._02.flac
apple_double "lib/.Trashes/501/deleted song.mp3"
apple_double lib/._Album

# Without the patterns the junk fails every run, and leaves no folder made for it.
run -input lib -output copy -keep-tree
expect_status 1 "junk included"
expect_eq "junk included: the failures" "lib/.Trashes/501/deleted song.mp3
lib/Album/._01 Intro.ogg
lib/Album/._02.flac" "$(conversion_failures | sed -n 's/^failed to convert \(.*\): ffmpeg .*/\1/p' | sort)"
expect_eq "junk included: what was made" "copy/Album/01 Intro.opus copy/Album/02.opus" \
    "$(find copy -mindepth 1 ! -type d | sort | paste -sd " ")"
[ -e copy/.Trashes ] && fail "junk included: a folder made for the junk stayed"

rm -rf copy
run -input lib -output copy -keep-tree -exclude '._*' -exclude .Trashes
expect_status 0 "junk excluded"
expect_eq "junk excluded: the count" "Found 2 audio files" "$(head -n 1 <<<"$OUT")"
expect_eq "junk excluded: stderr" "" "$ERR"
expect_eq "junk excluded: what was made" "copy copy/Album copy/Album/01 Intro.opus copy/Album/02.opus" \
    "$(find copy | sort | paste -sd " ")"

# Run again with -update, everything is up to date: no question, though a y waits.
RUN_STDIN=<(printf 'y\n') run -input lib -output copy -keep-tree -update -exclude '._*' -exclude .Trashes
expect_status 0 "all up to date"
expect_eq "all up to date: the output" "Found 2 audio files
Skipping 2 files whose targets are up to date
Conversion completed successfully!
" "$OUT"
[ -f lib/Album/02.flac ] || fail "all up to date: an original was removed"

rm -rf copy
RUN_STDIN=<(printf 'y\n') run -input lib -output copy -keep-tree -exclude '._*' -exclude .Trashes
expect_status 0 "junk excluded, answered y"
expect_eq "junk excluded: y removes only the originals converted" "lib/.Trashes/501/deleted song.mp3
lib/._Album
lib/Album/._01 Intro.ogg
lib/Album/._02.flac" "$(find lib ! -type d | LC_ALL=C sort)"

# A file left out is still no target to write over: beside a.mp3, a Vorbis a.ogg left out of an
# Ogg run keeps its bytes, and a.mp3 is refused.
mkdir side
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame side/a.mp3 -c:a libvorbis side/a.ogg \
    </dev/null || fail "making the inputs beside each other"
cp side/a.ogg vorbis.ogg
run -input side -format ogg -exclude '*.ogg'
expect_status 1 "a target left out"
expect_eq "a target left out: the refusal" \
    "Error converting files: conversion errors: [failed to convert side/a.mp3: target side/a.ogg would overwrite a file that -exclude leaves out]" \
    "$(fatal_message)"
cmp -s side/a.ogg vorbis.ogg || fail "the Vorbis file left out was written over"

# A folder left out is not opened: a .Trashes that the user may not read fails the scan
# unless it is excluded.
mkdir -p locked/.Trashes/501
touch locked/a.flac locked/.Trashes/501/b.mp3
chmod 0300 locked/.Trashes
run_unprivileged -input locked -dry-run
expect_eq "unreadable .Trashes" "Error scanning for audio files: open locked/.Trashes: permission denied" \
    "$(fatal_message)"
run_unprivileged -input locked -dry-run -exclude .Trashes
expect_eq "unreadable .Trashes excluded" "Found 1 audio files
Dry run - would convert the following files:
  locked/a.flac -> locked/a.opus
" "$OUT"
expect_status 0 "unreadable .Trashes excluded"

# Patterns with "/" are matched against the whole path below -input, "**" standing for any
# number of folders.
mkdir -p tree/Podcasts/Show tree/Rock/Live/1990 tree/Rock/Studio tree/Jazz/Podcasts
touch tree/Podcasts/top.mp3 tree/Podcasts/Show/ep.mp3 tree/Rock/Live/a.wav tree/Rock/Live/1990/b.wav \
    tree/Rock/Live/c.flac tree/Rock/Studio/d.wav tree/Jazz/Podcasts/e.mp3 tree/f.part.mp3
# dry_run_inputs PATTERN...: the inputs a dry run over ./tree lists with those patterns.
dry_run_inputs() {
    local patterns=() pattern
    for pattern; do
        patterns+=(-exclude "$pattern")
    done
    run -input ./tree -dry-run "${patterns[@]}"
    expect_status 0 "dry run with $*"
    sed -n 's/^  \(.*\) -> .*/\1/p' <<<"$OUT" | paste -sd " "
}
expect_eq "Podcasts/*" "tree/Jazz/Podcasts/e.mp3 tree/Rock/Live/1990/b.wav tree/Rock/Live/a.wav tree/Rock/Live/c.flac tree/Rock/Studio/d.wav tree/f.part.mp3" \
    "$(dry_run_inputs 'Podcasts/*')"
expect_eq "**/Podcasts" "tree/Rock/Live/1990/b.wav tree/Rock/Live/a.wav tree/Rock/Live/c.flac tree/Rock/Studio/d.wav tree/f.part.mp3" \
    "$(dry_run_inputs '**/Podcasts')"
expect_eq "Rock/**/*.wav" "tree/Jazz/Podcasts/e.mp3 tree/Podcasts/Show/ep.mp3 tree/Podcasts/top.mp3 tree/Rock/Live/c.flac tree/f.part.mp3" \
    "$(dry_run_inputs 'Rock/**/*.wav')"
expect_eq "*/Live/* and *.part.*" "tree/Jazz/Podcasts/e.mp3 tree/Podcasts/Show/ep.mp3 tree/Podcasts/top.mp3 tree/Rock/Studio/d.wav" \
    "$(dry_run_inputs '*/Live/*' '*.part.*')"
expect_eq "the input's own name is not below it" "8" "$(dry_run_inputs 'tree/*' | wc -w)"
run -input ./tree -dry-run -exclude '*'
expect_eq "everything excluded" $'No audio files found\n' "$OUT"

finish
