#!/usr/bin/env bash
# -delete removes each original right after its own successful conversion, and only then.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

make_music() {
    rm -rf music out && mkdir music || exit 1
    local name
    for name in "$@"; do
        printf 'audio' >"music/$name"
    done
}

make_music a.mp3 b.wav
run -delete -input music -threads 1
expect_status 0 "all converted"
# The question is only asked without -delete.
expect_eq "all converted: output ends" $'100.0% | OK: 2 | Fail: 0 | ETA: 0s | b.wav          \nConversion completed successfully!\n' \
    "${OUT##*\] }"
expect_eq "all converted: what is left" "a.opus b.opus" "$(cd music && echo *)"

make_music a.mp3 b.mp3 c.mp3
FAKE_FFMPEG_FAIL=music/b.mp3 run -delete -input music
expect_status 1 "one failed"
expect_eq "one failed: fatal line" \
    "Error converting files: conversion errors: [failed to convert music/b.mp3: ffmpeg conversion failed: exit status 1]" \
    "$(fatal_message)"
expect_eq "one failed: what is left" "a.opus b.mp3 c.opus" "$(cd music && echo *)"

# An original that cannot be removed: a user who may write the output directory but not the
# input's. The fake is copied where that user can reach it.
make_music a.mp3
mkdir out
rm "$SCRATCH/fakebin/ffmpeg" && cp "$E2E_DIR/fake-ffmpeg" "$SCRATCH/fakebin/ffmpeg"
chmod 755 "$SCRATCH" "$SCRATCH/fakebin" && chmod 555 music && mkdir -p "$FAKE_FFMPEG_DIR/made" && chmod 777 out "$FAKE_FFMPEG_DIR" "$FAKE_FFMPEG_DIR"/*
run_unprivileged -delete -input music -output out
expect_status 1 "removal refused"
expect_eq "removal refused: fatal line" \
    "Error converting files: conversion errors: [failed to delete original music/a.mp3: remove music/a.mp3: permission denied]" \
    "$(fatal_message)"
# Still counted as converted.
expect_eq "removal refused: output" \
    "Found 1 audio files"$'\n\r'"[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | a.mp3          "$'\n' "$OUT"
[ -f music/a.mp3 ] && [ -f out/a.opus ] || fail "removal refused: original or target missing"

finish
