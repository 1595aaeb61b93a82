#!/usr/bin/env bash
# Damaged inputs through the real ffmpeg: each one that ffmpeg cannot read fails on its own with
# its exit status and keeps its original under -delete; the sound files around it convert.
source "$E2E_DIR/lib.sh"
need ffmpeg
ffmpeg=$(command -v ffmpeg)

mkdir music
tone() {
    "$ffmpeg" -nostdin -v error -f lavfi -i sine=duration=0.5 "$@" || fail "cannot make $*"
}
tone music/tone.mp3
tone -ar 44100 music/sine.flac
tone -ac 2 music/stereo.wav
# Cut inside the header, before the first audio frame; a file cut later converts what is there.
head -c 60 music/tone.mp3 >music/cut.mp3
head -c 30 music/sine.flac >music/short.flac
printf 'a list of songs, not a song\n' >music/song.mp3
: >music/empty.wav
cp -a music pristine

run -input music -delete
expect_status 1 "batch with damaged inputs"
expect_eq "one failure per damaged input" "failed to convert music/cut.mp3: ffmpeg conversion failed: exit status 1: Invalid frame size (182): Could not seek to 227.
failed to convert music/empty.wav: ffmpeg conversion failed: exit status 1: music/empty.wav: Invalid data found when processing input
failed to convert music/short.flac: ffmpeg conversion failed: exit status 1: music/short.flac: Input/output error
failed to convert music/song.mp3: ffmpeg conversion failed: exit status 1: Failed to read frame size: Could not seek to 1051." "$(conversion_failures | LC_ALL=C sort)"
expect_eq "what is left" "music/cut.mp3
music/empty.wav
music/short.flac
music/sine.opus
music/song.mp3
music/stereo.opus
music/tone.opus" "$(find music -type f | LC_ALL=C sort)"
for damaged in cut.mp3 empty.wav short.flac song.mp3; do
    cmp -s "music/$damaged" "pristine/$damaged" || fail "music/$damaged was changed"
done
expect_eq "a converted target" "codec_name=opus
sample_rate=48000
channels=2" "$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 music/stereo.opus 2>&1)"
finish
