#!/usr/bin/env bash
# An encoder that fails or dies: the batch goes on, and the fatal line tells how it ended.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg
ulimit -c 0 # Signals that dump core by default must not, so the texts stay the same.

mkdir music
printf 'audio' >music/a.mp3
head -c 1000 /dev/zero >music/b.wav # Larger: converted first with -threads 1.
blanks='          '

# Fake settings (blank-separated) and the reason the failure of music/b.wav shows.
cases=(
    "FAKE_FFMPEG_FAIL=music/b.wav|exit status 1"
    "FAKE_FFMPEG_FAIL=music/b.wav FAKE_FFMPEG_STATUS=2|exit status 2"
    "FAKE_FFMPEG_FAIL=music/b.wav FAKE_FFMPEG_STATUS=255|exit status 255"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:KILL|signal: killed"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:TERM|signal: terminated"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:SEGV|signal: segmentation fault"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:ABRT|signal: aborted"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:USR1|signal: user defined signal 1"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:XCPU|signal: CPU time limit exceeded"
    "FAKE_FFMPEG_SIGNAL=music/b.wav:34|signal: signal 34"
)

for case in "${cases[@]}"; do
    settings=${case%%|*}
    reason=${case#*|}
    # shellcheck disable=SC2086,SC2163
    export $settings
    rm -f music/*.opus
    run -input music -threads 1
    for setting in $settings; do
        unset "${setting%%=*}"
    done
    expect_status 1 "$reason"
    expect_eq "$reason: fatal line" \
        "Error converting files: conversion errors: [failed to convert music/b.wav: ffmpeg conversion failed: $reason]" \
        "$(fatal_message)"
    expect_eq "$reason: output" "Found 2 audio files"$'\n\r'"[1/2] 50.0% | OK: 0 | Fail: 1 | ETA: 0s | b.wav$blanks"$'\r'"[2/2] 100.0% | OK: 1 | Fail: 1 | ETA: 0s | a.mp3$blanks"$'\n' "$OUT"
    [ -f music/a.opus ] || fail "$reason: the other file was not converted"
done

# Several failures stand in the order they were recorded, blank-separated.
printf 'audio' >music/c.mp3
export FAKE_FFMPEG_FAIL='music/[bc]*' FAKE_FFMPEG_STATUS=4
run -input music -threads 1
expect_status 1 "two failures"
expect_eq "two failures: fatal line" \
    "Error converting files: conversion errors: [failed to convert music/b.wav: ffmpeg conversion failed: exit status 4 failed to convert music/c.mp3: ffmpeg conversion failed: exit status 4]" \
    "$(fatal_message)"

finish
