#!/usr/bin/env bash
# How the encoder is found on PATH, and how a lookup or start that fails shows for every file.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg
fake=$SCRATCH/fakebin

mkdir music empty rel plain isdir isdir/ffmpeg garbage fifo
printf 'audio' >music/a.mp3
printf 'audio' >music/b.mp3
ln -s "$E2E_DIR/fake-ffmpeg" rel/ffmpeg
ln -s "$E2E_DIR/fake-ffmpeg" ffmpeg
printf '#!/bin/sh\nexit 0\n' >plain/ffmpeg
printf 'no program here\n' >garbage/ffmpeg
chmod 755 garbage/ffmpeg
mkfifo fifo/ffmpeg # Passes the lookup (it has execute bits) but cannot be executed.
chmod 755 fifo/ffmpeg

# run_env ENV-ARGUMENT... -- KALVON-ARGUMENT...: run with the environment changed as env(1) would.
run_env() {
    local kalvon=$KALVON settings=()
    while [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    shift
    KALVON=/usr/bin/env run "${settings[@]}" "$kalvon" "$@"
}

# expect_every_file_fails NAME REASON: both files failed with REASON, one at a time, in order.
expect_every_file_fails() {
    local failure="ffmpeg conversion failed: $2"
    expect_status 1 "$1"
    expect_eq "$1: fatal line" \
        "Error converting files: conversion errors: [failed to convert music/a.mp3: $failure failed to convert music/b.mp3: $failure]" \
        "$(fatal_message)"
    expect_eq "$1: progress" "Found 2 audio files"$'\n\r'"[1/2] 50.0% | OK: 0 | Fail: 1 | ETA: 0s | a.mp3$blanks"$'\r'"[2/2] 100.0% | OK: 0 | Fail: 2 | ETA: 0s | b.mp3$blanks"$'\n' "$OUT"
    [ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "$1: the encoder ran"
    rm -rf "$FAKE_FFMPEG_DIR/calls"
}

blanks='          '
not_found='exec: "ffmpeg": executable file not found in $PATH'
relative='exec: "ffmpeg": cannot run executable found relative to current directory'

run_env PATH="$SCRATCH/empty:$SCRATCH/plain:$SCRATCH/isdir" -- -input music -threads 1
expect_every_file_fails "no ffmpeg on PATH" "$not_found"
run_env PATH= -- -input music -threads 1
expect_every_file_fails "empty PATH" "$not_found"
run_env -u PATH -- -input music -threads 1
expect_every_file_fails "unset PATH" "$not_found"

for path in "rel:$fake" ".:$fake" ":$fake" "$SCRATCH/empty::$fake" "$SCRATCH/empty:"; do
    run_env PATH="$path" -- -input music -threads 1
    expect_every_file_fails "PATH $path" "$relative"
done

run_env PATH="$SCRATCH/garbage:$fake" -- -input music -threads 1
expect_every_file_fails "garbage executable" "fork/exec $SCRATCH/garbage/ffmpeg: exec format error"
run_env PATH="$SCRATCH/fifo:$fake" -- -input music -threads 1
expect_every_file_fails "not a regular file" "fork/exec $SCRATCH/fifo/ffmpeg: permission denied"

# A file without execute permission and a directory are passed over; a later relative
# entry is never reached. ($PATH begins with the fake, and the fake needs the rest.)
run_env PATH="$SCRATCH/empty:$SCRATCH/plain:$SCRATCH/isdir:$PATH:rel:" -- -input music
expect_status 0 "found after entries that do not qualify"
expect_eq "encoder calls" 2 "$(ls "$FAKE_FFMPEG_DIR/calls" | wc -l)"
[ -f music/a.opus ] && [ -f music/b.opus ] || fail "targets not written"

finish
