#!/usr/bin/env bash
# What a successful batch writes: the progress line or, with -verbose, a block per file,
# then the completion line and the clean-up question.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

mkdir music
for name in a b c; do
    printf 'audio' >"music/$name.mp3"
done
blanks='          '
prompt=$'\nDelete original files? (y/N): '

run -input music -threads 1
expect_status 0 "progress"
expect_eq "progress: stderr" "" "$ERR"
# How long the first two took is the machine's business; the last estimate is 0s.
expect_eq "progress: output" \
    "Found 3 audio files"$'\n\r'"[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: - | a.mp3$blanks"$'\r'"[2/3] 66.7% | OK: 2 | Fail: 0 | ETA: - | b.mp3$blanks"$'\r'"[3/3] 100.0% | OK: 3 | Fail: 0 | ETA: - | c.mp3$blanks"$'\n'"Conversion completed successfully!"$'\n'"$prompt" \
    "$(printf '%s' "$OUT" | mask_eta)"
[[ $OUT == *"ETA: 0s | c.mp3$blanks"$'\n'* ]] || fail "progress: the last estimate is not 0s"
for name in a b c; do
    expect_eq "target $name" "encoded music/$name.mp3" "$(fake_target_text "music/$name.opus")"
    [ -f "music/$name.mp3" ] || fail "no answer, yet music/$name.mp3 was removed"
done

rm music/*.opus
run -input music -threads 1 -verbose -channels 6 -format ogg
expect_status 0 "verbose"
block() {
    printf 'Converting: music/%s.mp3 -> music/%s.ogg\n' "$1" "$1"
    printf 'Converting music/%s.mp3 to music/%s.ogg\n' "$1" "$1"
    printf '  Bitrate: 144 kbps (VBR)\n  Compression: 0\n  Sample Rate: 48000 Hz\n  Channels: 6\n  Format: ogg\n'
}
expect_eq "verbose: after the count line" "$(block a; block b; block c; echo 'Conversion completed successfully!')"$'\n'"$prompt" \
    "${OUT#*Found 3 audio files$'\n'}"
[ -f music/c.ogg ] || fail "verbose: music/c.ogg not written"

finish
