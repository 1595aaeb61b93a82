#!/usr/bin/env bash
# Runs that must not ask whether to remove the originals, nor read standard input: -delete
# (each original already went with its conversion), a run with a failed file, a dry run, and
# a run that converted nothing (every target up to date, or no file in its share).
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# convert ARGS...: kalvon over a fresh music/ of three originals, one file at a time, with an
# answer waiting on stdin. Sets OUT (ETA masked), ERR, STATUS and REST, the input left unread.
convert() {
    rm -rf music && mkdir music && touch music/a.mp3 music/b.wav music/c.flac
    convert_again "$@"
}

# convert_again ARGS...: the same over the music/ left by the last run.
convert_again() {
    printf 'y\nNEXT' | sh -c '"$KALVON" -input music -threads 1 "$@" >.out 2>.err; echo $? >.status; cat >.rest' \
        sh "$@"
    read_file OUT <(mask_eta <.out)
    read_file ERR .err
    STATUS=$(<.status)
    REST=$(<.rest)
}

# expect_files NAME FILES-LEFT: besides, the waiting answer was not read.
expect_files() {
    expect_eq "$1: files left" "$2" "$(cd music && echo *)"
    expect_eq "$1: input left" $'y\nNEXT' "$REST"
}

progress() {
    printf '\r[%s] %s%% | OK: %s | Fail: %s | ETA: - | %s          ' "$@"
}

convert -delete
expect_eq "-delete: stdout" "Found 3 audio files"$'\n'"$(progress 1/3 33.3 1 0 a.mp3)$(progress 2/3 66.7 2 0 b.wav)$(
    progress 3/3 100.0 3 0 c.flac)"$'\nConversion completed successfully!\n' "$OUT"
expect_eq "-delete: stderr" "" "$ERR"
expect_status 0 "-delete"
expect_files "-delete" "a.opus b.opus c.opus"

FAKE_FFMPEG_FAIL='*/b.wav' convert
expect_eq "failed file: stdout" "Found 3 audio files"$'\n'"$(progress 1/3 33.3 1 0 a.mp3)$(progress 2/3 66.7 1 1 b.wav)$(
    progress 3/3 100.0 2 1 c.flac)"$'\n' "$OUT"
expect_eq "failed file: message" \
    "Error converting files: conversion errors: [failed to convert music/b.wav: ffmpeg conversion failed: exit status 1]" \
    "$(fatal_message)"
expect_status 1 "failed file"
expect_files "failed file" "a.mp3 a.opus b.wav c.flac c.opus"

convert -dry-run
expect_eq "dry run: stdout" "Found 3 audio files
Dry run - would convert the following files:
  music/a.mp3 -> music/a.opus
  music/b.wav -> music/b.opus
  music/c.flac -> music/c.opus
" "$OUT"
expect_eq "dry run: stderr" "" "$ERR"
expect_status 0 "dry run"
expect_files "dry run" "a.mp3 b.wav c.flac"

# Targets the run before made, and files of no share, leave no file converted.
convert -dry-run
run -input music -output out
expect_status 0 "first run to out"
convert_again -output out -update
expect_eq "all up to date: stdout" "Found 3 audio files
Skipping 3 files whose targets are up to date
Conversion completed successfully!
" "$OUT"
expect_status 0 "all up to date"
expect_files "all up to date" "a.mp3 b.wav c.flac"

convert -shard 1/1000
expect_eq "empty share: stdout" "Found 3 audio files
Share 1 of 1000: 0 files
Conversion completed successfully!
" "$OUT"
expect_status 0 "empty share"
expect_files "empty share" "a.mp3 b.wav c.flac"

finish
