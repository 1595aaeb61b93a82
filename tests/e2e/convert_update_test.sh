#!/usr/bin/env bash
# -update: a file whose target is whole, not older and as long as the file is skipped, and its
# original kept.
source "$E2E_DIR/lib.sh"
need ffprobe
use_fake_ffmpeg

case_dir update m/a.flac m/b.flac m/c.flac
run -input m -output o
expect_status 0 "first run"
rm -rf "$FAKE_FFMPEG_DIR/calls"

run -input m -output o -update -delete
expect_status 0 "nothing left"
expect_eq "nothing left: output" "Found 3 audio files
Skipping 3 files whose targets are up to date
Conversion completed successfully!
" "$OUT"
[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "an up-to-date file was encoded"
expect_eq "originals kept" "m/a.flac m/b.flac m/c.flac" "$(find m -type f | sort | paste -sd " ")"

# A changed input's own target is made again; a file that records no source, in an output
# directory, is not kalvon's to replace.
touch -d '+1 hour' m/a.flac
printf 'cut' >o/b.opus
run -input m -output o -update -dry-run
expect_eq "dry run" "Found 3 audio files
Skipping 1 files whose targets are up to date
Dry run - would convert the following files:
  m/a.flac -> o/a.opus
  m/b.flac -> o/b.opus (refused: target o/b.opus already exists and was not made from m/b.flac)
  m/c.flac -> o/c.opus (up to date)
" "$OUT"

# Beside the input a stale target is replaced; the up-to-date one's original stays even on y.
case_dir beside a.flac b.flac
run -input . -output .
rm -rf "$FAKE_FFMPEG_DIR/calls"
touch -d '+1 hour' a.flac
RUN_STDIN=<(printf 'y\n') run -input . -output . -update
expect_status 0 "beside"
expect_eq "beside: output" "Found 2 audio files
Skipping 1 files whose targets are up to date
[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: - | a.flac          
Conversion completed successfully!

Delete original files? (y/N): Deleting original files...
Deleted 1 files" "$(mask_eta <<<"$OUT" | tr -d '\r')"
expect_eq "only a encoded" "a.flac" "$(sed -n 2p "$FAKE_FFMPEG_DIR"/calls/*)"
[ -f b.flac ] || fail "y removed the up-to-date file's original"

# An estimated length is compared too: an MP3 without a Xing header, replaced by one eight times
# as long that keeps its time, is encoded again (by the real encoder, behind the fake's log) and
# its target beside it replaced.
real=$(PATH=${PATH#"$SCRATCH/fakebin:"} command -v ffmpeg)
export FAKE_FFMPEG_REAL=$real
case_dir estimate
mp3() {
    "$real" -nostdin -v error -y -f lavfi -i "sine=duration=$1" -c:a libmp3lame -b:a 128k -write_xing 0 "$2" ||
        fail "cannot make $2"
}
mp3 4 a.mp3
run -input . -output .
expect_status 0 "estimate: first run"
mp3 32 longer.mp3
touch -r a.mp3 longer.mp3 && mv longer.mp3 a.mp3
rm -rf "$FAKE_FFMPEG_DIR/calls"
run -input . -output . -update
expect_status 0 "estimate: replaced"
[[ $OUT != *"Skipping"* ]] || fail "a target 8 x shorter than the input's estimate was up to date: $OUT"
[ -e "$FAKE_FFMPEG_DIR/calls" ] || fail "the replaced input was not encoded again"
[[ $(ffprobe -v error -show_entries format=duration -of csv=p=0 a.opus) == 32.* ]] || fail "the target is not 32 s long"
run -input . -output . -update
[[ $OUT == *"Skipping 1 files whose targets are up to date"* ]] || fail "estimate: not up to date at last: $OUT"

finish
