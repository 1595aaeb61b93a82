#!/usr/bin/env bash
# The tree changes under a running batch: an input removed after the scan fails alone, and an
# output directory removed mid-run fails every file after it. The real ffmpeg judges, and with
# -delete no original goes without its target.
source "$E2E_DIR/lib.sh"
need ffmpeg
MEDDLE_ENCODER=$(command -v ffmpeg)
mkdir -p fakebin meddle
ln -s "$E2E_DIR/stress/meddling-ffmpeg" fakebin/ffmpeg
export PATH="$SCRATCH/fakebin:$PATH" MEDDLE_ENCODER MEDDLE_DIR="$SCRATCH/meddle"

# make_tones SECONDS...: music/a.wav, music/b.wav and so on, each as long as given; with one
# encoder at a time the longest goes first.
make_tones() {
    local name=a seconds
    rm -rf music out meddle/first-call
    mkdir music
    for seconds; do
        "$MEDDLE_ENCODER" -nostdin -v error -f lavfi -i "sine=duration=$seconds" "music/$name.wav" ||
            fail "cannot make music/$name.wav"
        name=$(tr a-y b-z <<<"$name")
    done
}

make_tones 0.4 0.3 0.2 0.1
MEDDLE_REMOVE=music/c.wav run -input music -threads 1 -delete
expect_status 1 "input removed after the scan"
expect_eq "input removed after the scan" \
    "Error converting files: conversion errors: [failed to convert music/c.wav: stat music/c.wav: no such file or directory]" \
    "$(fatal_message)"
expect_eq "what is left after the input was removed" "music/a.opus
music/b.opus
music/d.opus" "$(find music -type f | LC_ALL=C sort)"
expect_eq "a target converted meanwhile" "opus" \
    "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 music/d.opus 2>&1)"

make_tones 0.3 0.2 0.1
MEDDLE_REMOVE=out run -input music -output out -threads 1 -delete
expect_status 1 "output directory removed"
# The first encoder says why it failed, naming the target; the temporaries of the rest cannot be made.
failures="failed to convert music/a.wav: ffmpeg conversion failed: exit status 1: out/a.opus: No such file or directory "
failures+=$(printf 'failed to convert music/%s.wav: open out/%s.opus: no such file or directory ' b b c c)
expect_eq "output directory removed" "Error converting files: conversion errors: [${failures% }]" "$(fatal_message)"
expect_eq "originals kept when the output is gone" "music/a.wav
music/b.wav
music/c.wav" "$(find music -type f | LC_ALL=C sort)"
[ ! -e out ] || fail "the removed output directory came back"
finish
