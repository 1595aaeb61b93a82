#!/usr/bin/env bash
# -copy: a library of FLAC, MP3 and Opus into a kept tree. What needs no encode is copied byte
# for byte with its time, -update leaves an unchanged copy alone and copies a changed one again,
# copies claim and are refused as targets, -delete removes a copy's original, and a copy that
# does not fit leaves neither a target nor a temporary.
source "$E2E_DIR/lib.sh"
need ffmpeg
tone() { ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.5 "$@"; }
mkdir -p lib/A lib/B
tone lib/A/01.flac && tone lib/A/02.mp3 && tone -c:a libopus lib/B/03.OPUS && printf 'jpeg' >lib/B/cover.jpg ||
    fail "making the library"

# inode FILE: which file holds the name; a new copy renames a new one into place.
inode() { stat -c %i -- "$1"; }
# expect_copy ORIGINAL COPY: the same bytes and modification time, to the nanosecond.
expect_copy() {
    cmp -s -- "$1" "$2" || fail "$2 is not a byte copy of $1"
    expect_eq "time of $2" "$(stat -c %y -- "$1")" "$(stat -c %y -- "$2" 2>&1)"
}

run -dry-run -input lib -output out -keep-tree -copy OPUS,mp3
expect_eq "dry run" "Found 3 audio files
Dry run - would convert the following files:
  lib/A/01.flac -> out/A/01.opus
  lib/A/02.mp3 -> out/A/02.mp3 (copy)
  lib/B/03.OPUS -> out/B/03.OPUS (copy)
" "$OUT"
[ -e out ] && fail "the dry run made the output"

run -input lib -output out -keep-tree -copy opus,mp3 -update
expect_status 0 "first run: $ERR"
[[ $OUT == *"[3/3] 100.0% | OK: 3 | Fail: 0 |"* ]] || fail "copies count as converted: $OUT"
expect_copy lib/A/02.mp3 out/A/02.mp3
expect_copy lib/B/03.OPUS out/B/03.OPUS
[ -s out/A/01.opus ] || fail "the FLAC was not encoded"
expect_eq "what the output holds" "out/A/01.opus out/A/02.mp3 out/B/03.OPUS" "$(find out -type f | sort | xargs)"
mp3=$(inode out/A/02.mp3) opus=$(inode out/B/03.OPUS)

run -input lib -output out -keep-tree -copy opus,mp3 -update
expect_status 0 "second run: $ERR"
[[ $OUT == "Found 3 audio files
Skipping 3 files whose targets are up to date
Conversion completed successfully!
"* ]] || fail "second run: $OUT"
expect_eq "the mp3 copy, left alone" "$mp3" "$(inode out/A/02.mp3)"
expect_eq "the opus copy, left alone" "$opus" "$(inode out/B/03.OPUS)"

# A changed original is copied again: an older time, or bytes rewritten in place.
touch -d '2001-02-03 04:05:06.789' lib/A/02.mp3
printf 'X' | dd of=lib/B/03.OPUS bs=1 seek=100 conv=notrunc status=none
run -input lib -output out -keep-tree -copy opus,mp3 -update
expect_status 0 "third run: $ERR"
[[ $OUT == *"Skipping 1 files whose targets are up to date"* ]] || fail "third run: $OUT"
[ "$(inode out/A/02.mp3)" != "$mp3" ] && [ "$(inode out/B/03.OPUS)" != "$opus" ] || fail "a changed file not copied"
expect_copy lib/A/02.mp3 out/A/02.mp3
expect_copy lib/B/03.OPUS out/B/03.OPUS

# Copies claim their targets like encodes: a copied y.opus and an encoded y.flac meet.
mkdir -p clash/D && tone clash/D/y.flac && tone -c:a libopus clash/D/y.opus
run -dry-run -input clash -output clash-out -keep-tree -copy opus
expect_eq "a copy and an encode of one target" "Found 2 audio files
Dry run - would convert the following files:
  clash/D/y.flac -> clash-out/D/y.opus
  clash/D/y.opus -> clash-out/D/y.opus (refused: target clash-out/D/y.opus is also the target of clash/D/y.flac)
" "$OUT"

# Beside the input a copy would be the input itself: refused, and the original stays as it was.
mkdir beside && cp -a clash/D/y.opus beside/ && cp -a clash/D/y.opus y.before
run -input beside -keep-tree -copy opus -delete
expect_status 1 "copies beside their inputs"
expect_eq "a copy onto itself" "failed to convert beside/y.opus: target beside/y.opus would overwrite input beside/y.opus" \
    "$(conversion_failures)"
expect_copy y.before beside/y.opus

# -delete, and the answer y, remove the original of each copy once the copy is whole.
cp -a lib/A/02.mp3 kept.mp3
cp -a lib/B/03.OPUS kept.opus
run -input lib -output moved -keep-tree -copy mp3 -delete
expect_status 0 "with -delete: $ERR"
[ -e lib/A/02.mp3 ] && fail "-delete left the original of a copy"
expect_copy kept.mp3 moved/A/02.mp3
printf 'y\n' >yes
RUN_STDIN=yes run -input lib -output asked -keep-tree -copy opus
expect_status 0 "answered y: $ERR"
[[ $OUT == *"Deleted 1 files"* ]] || fail "answered y: $OUT"
[ -e lib/B/03.OPUS ] && fail "the answer y left the original of a copy"
expect_copy kept.opus asked/B/03.OPUS

# A copy that does not fit fails alone, keeps its original and leaves nothing in the output.
mkdir tiny
mount -t tmpfs -o size=64k tmpfs tiny 2>/dev/null || finish
trap 'umount tiny; rm -rf "$SCRATCH"' EXIT
mkdir big && head -c 300000 /dev/urandom >big/large.mp3 && tone big/small.flac
run -input big -output tiny/out -keep-tree -copy mp3 -delete
expect_status 1 "a full disk"
expect_eq "the failure" "failed to convert big/large.mp3: write tiny/out/large.mp3: no space left on device" \
    "$(conversion_failures)"
[ -e big/large.mp3 ] || fail "the original of a copy that failed is gone"
expect_eq "what the full disk holds" "tiny/out/small.opus" "$(find tiny/out -type f | xargs)"
finish
