#!/usr/bin/env bash
# A dry run lists each file with the target its conversion would write, and then stops:
# no encoder runs, no directory is created, nothing is removed, nothing is asked.
source "$E2E_DIR/lib.sh"

mkdir -p music/rock empty
touch music/a.MP3 music/rock/b.ogg music/rock/c.flac music/x.OGG empty/notes.txt
use_fake_ffmpeg
# Everything in the scratch tree but the encoder's log and the captured output.
tree_now() {
    find . \( -path ./fake -o -path ./.out -o -path ./.err \) -prune -o -print | sort
}
before=$(tree_now)

HEADING="Dry run - would convert the following files:"

# expect_dry_run EXPECTED_LISTING ARGS...: EXPECTED_LISTING is what follows the heading.
expect_dry_run() {
    local expected=$1
    shift
    run -dry-run "$@"
    expect_eq "stdout of $*" "Found $(grep -c . <<<"$expected") audio files"$'\n'"$HEADING"$'\n'"$expected"$'\n' "$OUT"
    expect_eq "stderr of $*" "" "$ERR"
    expect_status 0 "$*"
}

expect_dry_run "  music/a.MP3 -> music/a.opus
  music/rock/b.ogg -> music/rock/b.opus
  music/rock/c.flac -> music/rock/c.opus
  music/x.OGG -> music/x.opus" -input music
expect_dry_run "  music/a.MP3 -> out/a.ogg
  music/rock/b.ogg -> out/b.ogg
  music/rock/c.flac -> out/c.ogg
  music/x.OGG -> out/x.ogg" -input music -output out -format ogg
# With -format ogg an .ogg input beside its target is listed as its own target, and what a
# run would refuse says why.
expect_dry_run "  music/rock/b.ogg -> music/rock/b.ogg (refused: target music/rock/b.ogg would overwrite input music/rock/b.ogg)
  music/rock/c.flac -> music/rock/c.ogg" --format=ogg -input music/rock
expect_dry_run "  music/rock/b.ogg -> music/rock/b.opus
  music/rock/c.flac -> music/rock/c.opus" -format OGG -input music/rock
expect_dry_run "  music/rock/b.ogg -> b.opus
  music/rock/c.flac -> c.opus" -output "" -input music/rock
expect_dry_run "  music/rock/b.ogg -> b.opus
  music/rock/c.flac -> c.opus" -output=./ -input music/rock
expect_dry_run "  music/rock/b.ogg -> /out/b.opus
  music/rock/c.flac -> /out/c.opus" -output /../out -input music/rock
cd music || exit 1
expect_dry_run "  rock/b.ogg -> ../out/b.opus
  rock/c.flac -> ../out/c.opus" -output ../out -input rock
# The input path stands as written; the target is cleaned.
expect_dry_run "  ./a.MP3 -> a.opus" -input ./a.MP3
cd .. || exit 1
# -delete has no effect in a dry run, and no clean-up question follows the listing.
RUN_STDIN=<(echo y) expect_dry_run "  music/rock/b.ogg -> music/rock/b.opus
  music/rock/c.flac -> music/rock/c.opus" -input music/rock -delete

# Two inputs of one name with flat output: the later is refused.
mkdir music/xx && touch music/xx/a.wav
expect_dry_run "  music/a.MP3 -> out/a.opus
  music/rock/b.ogg -> out/b.opus
  music/rock/c.flac -> out/c.opus
  music/x.OGG -> out/x.opus
  music/xx/a.wav -> out/a.opus (refused: target out/a.opus is also the target of music/a.MP3)" -input music -output out
rm -r music/xx

# The verbose header comes first, then the count line, then the heading.
run -dry-run -verbose -input music/rock -output out -format ogg -delete
expect_eq "stdout of a verbose dry run" "kalvon - Audio to Opus Converter
Input Directory: music/rock
Output Directory: out
Bitrate: 144 kbps
Compression: 0
Recursive: true
Threads: 4
Dry Run: true

Found 2 audio files
$HEADING
  music/rock/b.ogg -> out/b.ogg
  music/rock/c.flac -> out/c.ogg
" "$OUT"
expect_status 0 "a verbose dry run"

# Without audio files there is no heading.
run -dry-run -input empty
expect_eq "stdout of a dry run without audio files" $'No audio files found\n' "$OUT"
expect_status 0 "a dry run without audio files"

expect_eq "the tree after the dry runs" "$before" "$(tree_now)"
[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "the encoder ran in a dry run: $(ls "$FAKE_FFMPEG_DIR/calls")"

# The same command without -dry-run does reach the encoder, so the checks above could fail.
run -input music/rock -output out
expect_status 0 "a real run"
[ -n "$(ls -A "$FAKE_FFMPEG_DIR/calls" 2>/dev/null)" ] || fail "a real run did not call the encoder"

finish
