#!/usr/bin/env bash
# -prune with the real ffmpeg: a deleted original takes its target along, a renamed or moved one
# costs a copy of its target (the same as a fresh encode would make), not an encode; nothing
# else in the output goes: not a target of a source outside -input, not one whose original
# kalvon removed, not another program's file, not a copy made by -copy.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

# tone FILE FREQUENCY: one second of it as FLAC.
tone() {
    mkdir -p "$(dirname "$1")"
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$2:duration=1" -c:a flac "$1" || fail "making $1"
}

# same_as_fresh COPY FRESH: the two hold the same audio and the same comments, the record of
# their source included (only the stream's serial number, random, may differ).
same_as_fresh() {
    local what
    for what in "-f md5 -" "-c copy -f framemd5 -"; do
        # shellcheck disable=SC2086 # the options are words
        expect_eq "$1: $what" "$(ffmpeg -nostdin -v error -i "$2" $what)" "$(ffmpeg -nostdin -v error -i "$1" $what)"
    done
    expect_eq "$1: comments" "$(ffprobe -v error -show_entries stream_tags -of default "$2")" \
        "$(ffprobe -v error -show_entries stream_tags -of default "$1")"
}

tone lib/A/01.flac 330
tone lib/A/02.flac 440
tone "lib/A/03 Fresh.flac" 550
tone lib/B/04.flac 660
tone other/x.flac 770
run -input lib -output out -keep-tree
expect_status 0 "first run: $ERR"
run -input other -output out -keep-tree
expect_status 0 "a run of another library into the same output: $ERR"
small_opus out/mine.opus
rm other/x.flac

# Deleted, renamed, and moved to another album.
rm lib/A/02.flac
mv "lib/A/03 Fresh.flac" "lib/A/03 Fresh Three.flac"
mv lib/B/04.flac lib/A/04.flac
run -input lib -output out -keep-tree -update -prune -dry-run
expect_status 0 "dry run: $ERR"
expect_eq "dry run" "Found 3 audio files
Skipping 1 files whose targets are up to date
Dry run - would convert the following files:
  lib/A/01.flac -> out/A/01.opus (up to date)
  lib/A/03 Fresh Three.flac -> out/A/03 Fresh Three.opus
  lib/A/04.flac -> out/A/04.opus
Would remove 3 targets whose originals are gone:
  out/A/02.opus (from lib/A/02.flac)
  out/A/03 Fresh.opus (from lib/A/03 Fresh.flac)
  out/B/04.opus (from lib/B/04.flac)
" "$OUT"
[ -f out/A/02.opus ] || fail "the dry run removed a target"

run -input lib -output out -keep-tree -update -prune -report r.jsonl
expect_status 0 "prune: $ERR"
[[ $OUT == "Found 3 audio files
Skipping 1 files whose targets are up to date
"$'\r'* ]] || fail "prune: the count lines: $OUT"
[[ $OUT == *"[2/2] 100.0% | OK: 2 | Fail: 0 | "* ]] || fail "prune: the moves count as converted: $OUT"
expect_eq "prune: after the progress line" "Removed 3 targets whose originals are gone
Conversion completed successfully!

Delete original files? (y/N): " "${OUT##*$'          \n'}"
expect_eq "what is left" "out/A/01.opus
out/A/03 Fresh Three.opus
out/A/04.opus
out/mine.opus
out/x.opus" "$(find out -type f | LC_ALL=C sort)"
[ -d out/B ] && fail "the directory the pruning left empty stayed"
expect_eq "moved, not encoded" 2 "$(grep -c '"status": "converted".*"moved": true' r.jsonl)"
expect_eq "pruned lines" '{"target": "out/A/02.opus", "status": "pruned", "source": "lib/A/02.flac"}
{"target": "out/A/03 Fresh.opus", "status": "pruned", "source": "lib/A/03 Fresh.flac"}
{"target": "out/B/04.opus", "status": "pruned", "source": "lib/B/04.flac"}' "$(grep '"status": "pruned"' r.jsonl)"
expect_eq "summary" '{"summary": {"converted": 2, "failed": 0, "refused": 0, "up to date": 1, "interrupted": 0, "pruned": 3, "originals_removed": 0}}' \
    "$(tail -n 1 r.jsonl)"

run -input lib -output fresh -keep-tree
expect_status 0 "fresh run: $ERR"
same_as_fresh "out/A/03 Fresh Three.opus" "fresh/A/03 Fresh Three.opus"
same_as_fresh out/A/04.opus fresh/A/04.opus

# A re-run finds nothing to do.
run -input lib -output out -keep-tree -update -prune
expect_status 0 "re-run: $ERR"
expect_eq "re-run" "Found 3 audio files
Skipping 3 files whose targets are up to date
Removed 0 targets whose originals are gone
Conversion completed successfully!
" "$OUT"

# The only copies stay: after -delete, and after the answer y.
tone gone/a.flac 330
tone gone/b.flac 440
run -input gone -output kept -delete
expect_status 0 "-delete: $ERR"
tone gone/c.flac 550
RUN_STDIN=<(printf 'y\n') run -input gone -output kept
expect_status 0 "y: $ERR"
tone gone/d.flac 660
run -input gone -output kept -prune -dry-run
expect_eq "no only copy listed" "Found 1 audio files
Dry run - would convert the following files:
  gone/d.flac -> kept/d.opus
Would remove 0 targets whose originals are gone:
" "$OUT"
run -input gone -output kept -prune
expect_status 0 "-prune after -delete and y: $ERR"
expect_eq "the only copies stay" "kept/a.opus kept/b.opus kept/c.opus kept/d.opus" \
    "$(find kept -type f | LC_ALL=C sort | paste -sd ' ')"

# Every share prunes them all; the one after the first finds them gone.
tone shared/a.flac 330
tone shared/b.flac 440
tone shared/c.flac 550
run -input shared -output sharedout
rm shared/a.flac shared/b.flac
for share in 1/2 2/2; do
    run -input shared -output sharedout -prune -update -shard "$share"
    expect_status 0 "share $share: $ERR"
    removed=$([ "$share" = 1/2 ] && echo 2 || echo 0)
    [[ $OUT == *"Removed $removed targets whose originals are gone"* ]] || fail "share $share: $OUT"
done
expect_eq "after the shares" "sharedout/c.opus" "$(find sharedout -type f)"

# A copy made by -copy records no source: it is not a target to prune, its original gone or not.
tone copied/a.flac 330
small_opus copied/b.opus
small_opus copied/c.opus
run -input copied -output copiedout -keep-tree -copy opus
expect_status 0 "-copy: $ERR"
rm copied/b.opus
run -input copied -output copiedout -keep-tree -copy opus -update -prune
expect_status 0 "-copy, then -prune: $ERR"
expect_eq "no copy pruned" "copiedout/a.opus copiedout/b.opus copiedout/c.opus" \
    "$(find copiedout -type f | LC_ALL=C sort | paste -sd ' ')"

# A target that cannot be removed joins the errors; the run goes on to the end.
tone locked/a.flac 330
tone locked/b.flac 440
run -input locked -output lockedout
rm locked/a.flac
chmod -R a+rX locked lockedout
chmod 555 lockedout
run_unprivileged -input locked -output lockedout -update -prune
expect_status 1 "a target that cannot be removed"
[[ $OUT == *$'\nRemoved 0 targets whose originals are gone\n' ]] || fail "locked: $OUT"
expect_eq "locked: the error" "Error converting files: conversion errors: [failed to remove target lockedout/a.opus: \
remove lockedout/a.opus: permission denied]" "$(fatal_message)"
[ -f lockedout/a.opus ] || fail "the target that could not be removed is gone"

finish
