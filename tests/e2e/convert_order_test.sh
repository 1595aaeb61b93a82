#!/usr/bin/env bash
# Files begin longest first by the lengths their headers state, not by their sizes: a FLAC
# of a pure tone or a low-rate AAC holds far more audio than its size suggests.
source "$E2E_DIR/lib.sh"
need ffmpeg

mkdir in
# tone SECONDS NAME ENCODER-ARGUMENTS...
tone() {
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=$1" -ac 2 "${@:3}" "in/$2" ||
        fail "cannot make in/$2 with ffmpeg"
}
tone 90 long.aac -c:a aac -b:a 32k
tone 60 first.mp3 -c:a libmp3lame -b:a 320k
tone 10 x.mp3 -c:a libmp3lame -b:a 320k
tone 30 y.aac -c:a aac -b:a 48k
tone 20 z.flac -c:a flac

# By size alone the order would be first, x, long, y, z. The real encoder writes the targets:
# their lengths must be the inputs'.
FAKE_FFMPEG_REAL=$(command -v ffmpeg)
export FAKE_FFMPEG_REAL
use_fake_ffmpeg
run -input in -threads 1 -verbose
expect_status 0 "conversion"
expect_eq "order" "in/long.aac in/first.mp3 in/y.aac in/z.flac in/x.mp3" \
    "$(printf '%s' "$OUT" | sed -n 's/^Converting: \(.*\) -> .*/\1/p' | paste -sd' ')"
finish
