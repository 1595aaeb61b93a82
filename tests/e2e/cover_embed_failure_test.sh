#!/usr/bin/env bash
# A cover that cannot go into the target fails the conversion with the reason, keeps the
# original, and leaves no hidden file behind.
source "$E2E_DIR/lib.sh"
need ffmpeg

ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 cover.jpg || fail "cannot make cover.jpg"
ffmpeg -nostdin -v error -f lavfi -i anullsrc -t 0.2 -c:a libvorbis vorbis.ogg || fail "cannot make vorbis.ogg"
use_fake_ffmpeg

# The fake encoder writes a whole Ogg stream, but of Vorbis: no Opus comment header to put a
# picture and the record of the source in.
case_dir not-opus music/a.wav
cp ../cover.jpg music/
FAKE_FFMPEG_OUTPUT=$SCRATCH/vorbis.ogg run -input music -delete
expect_status 1 "a target that is no Opus stream"
expect_eq "the message" \
    "Error converting files: conversion errors: [failed to convert music/a.wav: ffmpeg conversion failed: output music/a.opus: cannot write its comments: the stream does not begin with an Opus identification header]" \
    "$(fatal_message)"
[ -e music/a.wav ] || fail "the original is gone"
expect_eq "nothing but the original is left" "a.wav cover.jpg" "$(cd music && echo $(ls -A))"

finish
