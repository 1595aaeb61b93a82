#!/usr/bin/env bash
# Inputs that are not regular files once links are followed, and a target path that holds a
# FIFO, fail before any encoder starts, with -delete and without: nothing blocks on them.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

mkdir music
mkfifo music/x.mp3 music/z.opus
ln -s /dev/urandom music/y.mp3
printf 'z' >music/z.wav
printf 'w' >music/w.wav

listing="Found 4 audio files
Dry run - would convert the following files:
  music/w.wav -> music/w.opus
  music/x.mp3 -> music/x.opus (refused: music/x.mp3 is not a regular file)
  music/y.mp3 -> music/y.opus (refused: music/y.mp3 is not a regular file)
  music/z.wav -> music/z.opus (refused: target music/z.opus is not a regular file)
"
failures="failed to convert music/x.mp3: music/x.mp3 is not a regular file
failed to convert music/y.mp3: music/y.mp3 is not a regular file
failed to convert music/z.wav: target music/z.opus is not a regular file"

KALVON_RUN=$KALVON
KALVON=$(command -v timeout)
run 20 "$KALVON_RUN" -dry-run -input music
expect_eq "dry run" "$listing" "$OUT"
for option in -delete ""; do
    rm -f music/w.opus && printf w >music/w.wav
    # shellcheck disable=SC2086
    run 20 "$KALVON_RUN" -input music -threads 1 $option
    expect_status 1 "run $option"
    expect_eq "run $option: failures" "$failures" "$(conversion_failures | LC_ALL=C sort)"
    [ -p music/x.mp3 ] && [ -L music/y.mp3 ] && [ -p music/z.opus ] && [ -f music/z.wav ] ||
        fail "run $option: an entry that was refused changed"
    expect_eq "run $option: encoders started" 1 "$(ls "$FAKE_FFMPEG_DIR/calls" | wc -l)"
    expect_eq "run $option: w.opus" "encoded music/w.wav" "$(encoded_from music/w.opus)"
    rm -rf "$FAKE_FFMPEG_DIR/calls"
done
finish
