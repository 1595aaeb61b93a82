#!/usr/bin/env bash
# An encoder that exits 0 over a target that is not whole (a full disk does that), or not Ogg
# at all, has not converted anything: the file fails with what is wrong, and its original stays, with -delete
# and with y at hand alike.
source "$E2E_DIR/lib.sh"

small_opus whole.opus
ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 -f lavfi -i sine=duration=1 -map 0 -map 1 \
    -c:a libopus -y two.opus || fail "cannot make two.opus"
: >empty.opus
head -c "$(($(stat -c %s whole.opus) - 5))" whole.opus >cut.opus
cp whole.opus flipped.opus
printf '\x5a' | dd of=flipped.opus bs=1 seek=500 conv=notrunc status=none
cmp -s whole.opus flipped.opus && fail "flipped.opus is not changed"
# Both formats are Ogg: what a lost write leaves, or any other file, is no target.
head -c 65536 /dev/zero >zeros.opus
printf 'made by another encoder\n' >text.opus
use_fake_ffmpeg

# Each fault text with any byte offset written as N.
while IFS='|' read -r output fault; do
    for option in -delete ""; do
        case_dir "case-$(basename -- "$output")$option" music/a.wav
        RUN_STDIN=<(echo y) FAKE_FFMPEG_OUTPUT=$output run -input music $option
        what="$output $option"
        expect_status 1 "$what"
        expect_eq "$what: the message" \
            "Error converting files: conversion errors: [failed to convert music/a.wav: ffmpeg conversion failed: output music/a.opus $fault]" \
            "$(fatal_message | sed -E 's/byte [0-9]+/byte N/')"
        [[ $OUT == *"Delete original files?"* ]] && fail "$what: the clean-up question was asked"
        [ -e music/a.wav ] || fail "$what: the original is gone"
    done
done <<LIST
none|is empty
$SCRATCH/empty.opus|is empty
$SCRATCH/cut.opus|is cut short inside the page at byte N
$SCRATCH/flipped.opus|has a page with a wrong checksum at byte N
$SCRATCH/two.opus|has a second beginning-of-stream page at byte N
$SCRATCH/zeros.opus|is not an Ogg stream
$SCRATCH/text.opus|is not an Ogg stream
LIST

# The same encoder leaving a whole file: converted, and the original goes.
case_dir whole music/a.wav
FAKE_FFMPEG_OUTPUT=$SCRATCH/whole.opus run -input music -delete
expect_status 0 "a whole target"
[ -e music/a.wav ] && fail "a whole target: the original stayed"
[ "$(audio_of music/a.opus)" = "$(audio_of "$SCRATCH/whole.opus")" ] || fail "a whole target: not the encoder's audio"
record_of music/a.opus | grep -qx 'TAG:KALVON_SOURCE=a.wav' || fail "a whole target: no record of its source"
finish
