#!/usr/bin/env bash
# A cover that cannot go into the target fails the conversion with the reason, keeps the
# original, and leaves no hidden file behind.
source "$E2E_DIR/lib.sh"
need ffmpeg

ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 cover.jpg || fail "cannot make cover.jpg"
use_fake_ffmpeg

# The fake encoder writes a line of text, which is no Ogg stream to put a picture in.
case_dir not-ogg music/a.wav
cp ../cover.jpg music/
run -input music -delete
expect_status 1 "a target that is no Ogg stream"
expect_eq "the message" \
    "Error converting files: conversion errors: [failed to convert music/a.wav: ffmpeg conversion failed: output music/a.opus: cannot embed the cover: the stream has something else than a page at byte 0]" \
    "$(fatal_message)"
[ -e music/a.wav ] || fail "the original is gone"
expect_eq "what is left beside the target" "a.opus a.wav cover.jpg" "$(cd music && echo $(ls -A))"

finish
