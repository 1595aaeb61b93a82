#!/usr/bin/env bash
# -update: a file whose target is whole and not older is skipped, and its original kept.
source "$E2E_DIR/lib.sh"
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

finish
