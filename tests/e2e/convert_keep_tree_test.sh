#!/usr/bin/env bash
# -keep-tree: each target at its file's path below -input, its directory made right before the
# first conversion into it; a dry run makes none.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

case_dir dry m/A/01.flac m/B/01.flac "m/Disc 2/01.flac"
run -input m -output o -keep-tree -dry-run
expect_status 0 "dry run"
expect_eq "dry run listing" "Found 3 audio files
Dry run - would convert the following files:
  m/A/01.flac -> o/A/01.opus
  m/B/01.flac -> o/B/01.opus
  m/Disc 2/01.flac -> o/Disc 2/01.opus
" "$OUT"
[ -e o ] && fail "the dry run made o"

case_dir delete m/A/01.flac m/B/01.flac "m/Disc 2/01.flac" m/top.mp3
run -input m -output o -keep-tree -delete -threads 3
expect_status 0 "with -delete"
for name in A/01 B/01 "Disc 2/01" top; do
    [ "$(encoded_from "o/$name.opus")" = "encoded m/${name}$([ "$name" = top ] && echo .mp3 || echo .flac)" ] ||
        fail "o/$name.opus is not its file's conversion"
done
expect_eq "originals removed" "" "$(find m -type f)"
expect_eq "modes" "755 755 755" "$(stat -c %a o/A o/B "o/Disc 2" | paste -sd " ")"

# An earlier target at a kept path records that it is that file's conversion: it is replaced.
# A file there that records no source is someone else's: refused, and left as it is.
case_dir again m/A/01.flac
run -input m -output o -keep-tree
earlier=$(stat -c %i o/A/01.opus)
run -input m -output o -keep-tree
expect_status 0 "over an earlier target"
expect_eq "replaced" "encoded m/A/01.flac" "$(encoded_from o/A/01.opus)"
[ "$(stat -c %i o/A/01.opus)" != "$earlier" ] || fail "the earlier target was not replaced"
printf 'a song of my own' >o/A/01.opus
run -input m -output o -keep-tree
expect_status 1 "over a file of someone else's"
expect_eq "the refusal" \
    "Error converting files: conversion errors: [failed to convert m/A/01.flac: target o/A/01.opus already exists and was not made from m/A/01.flac]" \
    "$(fatal_message)"
expect_eq "someone else's file" "a song of my own" "$(cat o/A/01.opus)"

# A directory that cannot be made fails the files bound there, with the mkdir text.
case_dir blocked m/A/01.flac m/A/02.flac m/B/01.flac
mkdir o && printf 'x' >o/A
run -input m -output o -keep-tree -threads 1
expect_status 1 "blocked directory"
expect_eq "failures" "failed to convert m/A/01.flac: mkdir o/A: not a directory
failed to convert m/A/02.flac: mkdir o/A: not a directory" "$(conversion_failures | sort)"
expect_eq "the other converted" "encoded m/B/01.flac" "$(encoded_from o/B/01.opus)"

# Directories made for conversions that all failed go again at the end, innermost first; one
# that was there before the run stays.
case_dir failed m/A/B/C/01.flac m/A/02.flac m/D/E/03.flac m/F/04.flac
mkdir -p o/D
FAKE_FFMPEG_FAIL='*/0[13].flac' run -input m -output o -keep-tree
expect_status 1 "failed conversions"
expect_eq "directories left" "o o/A o/D o/F" "$(find o -type d | sort | paste -sd " ")"
expect_eq "targets left" "o/A/02.opus o/F/04.opus" "$(find o ! -type d | sort | paste -sd " ")"

finish
