#!/usr/bin/env bash
# -report FILE harms no file: the report is written into a hidden temporary beside FILE, which
# takes FILE's name when the run ends; a FILE that is an input, a target or no regular file is
# refused before anything is converted.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# expect_refused NAME MESSAGE: the run ended at once with the fatal line and converted nothing.
expect_refused() {
    expect_status 1 "$1"
    expect_eq "$1: fatal line" "Error opening the report: $2" "$(fatal_message)"
    [ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "$1: an encoder ran"
    expect_eq "$1: temporaries" "" "$(find . -name '.*.kalvon-*')"
}

case_dir refusals in/a.flac in/b.flac keep/precious.flac
mkdir out && cp "$FAKE_FFMPEG_TEMPLATE" out/b.opus && cp out/b.opus b.opus.before
touch -d '-1 hour' in/b.flac
mkdir directory && mkfifo fifo
run -input in -output out -report in/a.flac
expect_refused "an input" "in/a.flac is an input of this run"
run -input in -output out -report in/../in/a.flac
expect_refused "an input by another spelling" "in/../in/a.flac is an input of this run"
run -input in -output out -update -report out/b.opus
expect_refused "an up-to-date target" "out/b.opus is a target of this run"
run -input in -output out -report out/a.opus
expect_refused "a target still to be made" "out/a.opus is a target of this run"
run -input in -output out -report directory
expect_refused "a directory" "directory is not a regular file"
timeout 20 "$KALVON" -input in -output out -report fifo </dev/null >"$SCRATCH/.out" 2>"$SCRATCH/.err"
STATUS=$?
read_file ERR "$SCRATCH/.err"
expect_refused "a FIFO, which nobody reads" "fifo is not a regular file"
expect_eq "the input" "in/a.flac" "$(cat in/a.flac)"
cmp -s out/b.opus b.opus.before || fail "the earlier target changed"
[ -p fifo ] || fail "the FIFO was replaced"

# A link at FILE is replaced by the report; what it led to stays as it was.
ln -s keep/precious.flac link.jsonl
run -input in -output out -update -report link.jsonl
expect_status 0 "a link to a third file: $ERR"
expect_eq "the third file" "keep/precious.flac" "$(cat keep/precious.flac)"
[ -L link.jsonl ] && fail "the link was followed, not replaced"
expect_eq "the report in the link's place" "in/a.flac converted
in/b.flac up to date
summary" "$(jq -r '.input // "summary", .status // empty' link.jsonl | paste -d ' ' - - | sed 's/ $//')"

# Nothing found: the summary alone replaces an earlier report.
case_dir nothing empty/notes.txt
printf 'an earlier report\n' >r.jsonl
run -input empty -report r.jsonl
expect_status 0 "nothing found"
expect_eq "nothing found: stdout" "No audio files found"$'\n' "$OUT"
expect_eq "nothing found: the report" '{"summary": {"converted": 0, "failed": 0, "refused": 0, "up to date": 0, "interrupted": 0, "pruned": 0, "originals_removed": 0}}' \
    "$(cat r.jsonl)"

# Two shares at once with one FILE: whichever ends last leaves its whole report.
files=()
for i in $(seq 1 12); do files+=("m/$i.flac"); done
case_dir shared "${files[@]}"
for k in 1 2; do
    FAKE_FFMPEG_SLEEP=0.2 "$KALVON" -input m -output o -threads 2 -shard "$k/2" -report same.jsonl \
        </dev/null >"share$k.out" 2>"share$k.err" &
done
wait
share=$(jq -r '.summary.converted // empty' same.jsonl)
lines=$(grep -c . same.jsonl)
expect_eq "the shared report: summary last" "summary" "$(tail -n 1 same.jsonl | jq -r 'keys[0]')"
expect_eq "the shared report: one share's lines" "$((lines - 1))" "$share"
for k in 1 2; do
    taken=$(sed -n "s|^Share $k of 2: \([0-9]*\) files$|\1|p" "share$k.out")
    [ "$taken" = "$share" ] && winner=$k
done
[ -n "${winner:-}" ] || fail "the shared report is neither share's: $(cat same.jsonl)"
expect_eq "the shared report: no temporaries" "" "$(find . -name '.same.jsonl.*')"

# While the run goes its lines are in .FILE.kalvon-PID; an interrupt still gives the report
# FILE's name, and a run killed outright leaves its temporary to the next run with that FILE.
case_dir interrupted music/long.flac
head -c 4000 /dev/zero >music/first.flac # Begun first, as the longest.
export FAKE_FFMPEG_HANG='music/long*'
hanging() { [ -n "$(ls "$FAKE_FFMPEG_DIR/hanging" 2>/dev/null)" ]; }
for signal in TERM KILL; do
    rm -rf "$FAKE_FFMPEG_DIR/hanging"
    "$KALVON" -input music -threads 1 -report r.jsonl </dev/null >/dev/null 2>&1 &
    pid=$!
    wait_until 30 hanging || fail "SIG$signal: the long file never hung"
    expect_eq "SIG$signal: the live report" "music/first.flac converted" \
        "$(jq -r '[.input, .status] | join(" ")' ".r.jsonl.kalvon-$pid")"
    [ "$signal" = TERM ] && [ -e r.jsonl ] && fail "the report took its name before the run ended"
    kill -s "$signal" "$pid"
    { wait "$pid"; } 2>/dev/null # No "Killed" from the shell.
    [ "$signal" = TERM ] && cp r.jsonl interrupted.jsonl
done
expect_eq "killed: the temporary left" ".r.jsonl.kalvon-$pid" "$(ls -A | grep kalvon-)"
cmp -s r.jsonl interrupted.jsonl || fail "the killed run touched the report"
expect_eq "interrupted: the report" 'music/first.flac converted
music/long.flac interrupted
{"converted":1,"failed":0,"refused":0,"up to date":0,"interrupted":1,"pruned":0,"originals_removed":0}' \
    "$(jq -r 'if .summary then .summary | tojson else [.input, .status] | join(" ") end' r.jsonl)"
unset FAKE_FFMPEG_HANG
run -input music -report r.jsonl
expect_status 0 "the run after: $ERR"
expect_eq "the run after: temporaries" "" "$(ls -A | grep kalvon-)"

# A report that cannot be written whole leaves the earlier one as it was.
case_dir full music/a.flac music/b.flac
mkdir tiny
if mount -t tmpfs -o size=64k tmpfs tiny 2>/dev/null; then
    printf 'an earlier report\n' >tiny/r.jsonl
    head -c 1M /dev/zero >tiny/filler 2>/dev/null
    run -input music -report tiny/r.jsonl
    expect_status 1 "a full disk"
    [[ $(fatal_message) == *"failed to write the report: write tiny/.r.jsonl.kalvon-"*": no space left on device]" ]] ||
        fail "a full disk: $(fatal_message)"
    expect_eq "a full disk: what the report's disk holds" "filler r.jsonl" "$(ls -A tiny | xargs)"
    expect_eq "a full disk: the earlier report" "an earlier report" "$(cat tiny/r.jsonl)"
    umount tiny
fi

# The answer y: a line for each original the clean-up removed or failed to remove; the
# originals in music/ stay (it is not writable), those in music/open/ go.
case_dir answered music/a.flac music/open/b.flac music/open/c.flac
rm "$SCRATCH/fakebin/ffmpeg" && cp "$E2E_DIR/fake-ffmpeg" "$SCRATCH/fakebin/ffmpeg"
mkdir -p out "$FAKE_FFMPEG_DIR/made"
chmod 755 "$SCRATCH" "$SCRATCH/fakebin" music && chmod 777 . out music/open "$FAKE_FFMPEG_DIR" "$FAKE_FFMPEG_DIR"/*
printf 'y\n' >yes
RUN_STDIN=yes run_unprivileged -input music -output out -keep-tree -report r.jsonl
expect_status 0 "answered y: $ERR"
expect_eq "answered y: the warning" "Warning: failed to delete music/a.flac: remove music/a.flac: permission denied" \
    "$(grep '^Warning: ' <<<"$OUT")"
expect_eq "answered y: the last line of each input" 'music/a.flac false remove music/a.flac: permission denied
music/open/b.flac true
music/open/c.flac true' "$(jq -rs 'map(select(.input)) | group_by(.input) | map(last) | .[] |
    [.input, .original_removed, .error // empty] | map(tostring) | join(" ")' r.jsonl)"
expect_eq "answered y: the summary" \
    '{"converted":3,"failed":0,"refused":0,"up to date":0,"interrupted":0,"pruned":0,"originals_removed":2}' \
    "$(tail -n 1 r.jsonl | jq -c .summary)"

finish
