#!/usr/bin/env bash
# A FLAC cut short still states its whole length in its header; the real ffmpeg turns it into a
# short but whole Ogg stream and exits 0. Only the length check keeps its original under -delete,
# while the whole FLAC beside it converts and goes.
source "$E2E_DIR/lib.sh"
need ffmpeg
shopt -s extglob

mkdir music
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=90 -ac 2 -c:a flac music/whole.flac ||
    fail "cannot make the FLAC"
head -c 100000 music/whole.flac >music/cut.flac
cp music/cut.flac cut.copy

cd music && run -delete
expect_status 1 "a cut FLAC"
failures=$(conversion_failures)
# ffmpeg exited 0: its warnings on the way are not quoted as the cause.
expected='failed to convert cut.flac: ffmpeg conversion failed: output cut.opus is +([0-9]).[0-9][0-9] s long, but cut.flac says 90.00 s'
# shellcheck disable=SC2053
[[ $failures == $expected ]] || fail "got '$failures', wanted '$expected'"
cmp -s cut.flac ../cut.copy || fail "the cut FLAC was changed or removed"
expect_eq "what is left" "cut.flac
whole.opus" "$(find . -type f -printf '%P\n' | LC_ALL=C sort)"
finish
