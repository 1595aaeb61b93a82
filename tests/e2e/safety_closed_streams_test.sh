#!/usr/bin/env bash
# Started with standard output, or standard output and error, closed: no file kalvon opens
# takes their numbers, so the progress lines land neither in the report nor in a temporary.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

files=()
for i in $(seq 1 300); do files+=("in/$i.wav"); done
case_dir closed "${files[@]}"

"$KALVON" -input in -output out -threads 8 -report r.jsonl </dev/null >&- 2>err
STATUS=$?
expect_status 0 "stdout closed: $(cat err)"
expect_eq "stdout closed: the report" "300 300" \
    "$(jq -rs 'map(select(.status == "converted")) | length' r.jsonl) $(jq -r '.summary.converted // empty' r.jsonl)"
expect_eq "stdout closed: stderr" "" "$(cat err)"

# A progress line written into a temporary after its check would be published in the target.
"$KALVON" -input in -output out2 -threads 8 </dev/null >&- 2>&-
STATUS=$?
expect_status 0 "stdout and stderr closed"
expect_eq "stdout and stderr closed: targets" 300 "$(find out2 -name '*.opus' | wc -l)"
expect_eq "stdout and stderr closed: progress in targets" "" "$(grep -laF '| OK: ' out2/*.opus)"

# What the three numbers hold while an encode runs, all three closed at the start.
case_dir numbers in/a.wav
hanging() { [ -n "$(ls "$FAKE_FFMPEG_DIR/hanging" 2>/dev/null)" ]; }
rm -rf "$FAKE_FFMPEG_DIR/hanging"
FAKE_FFMPEG_HANG='*' "$KALVON" -input in -report r.jsonl <&- >&- 2>&- &
pid=$!
wait_until 30 hanging || fail "the encoder never hung"
expect_eq "the standard streams" "/dev/null /dev/null /dev/null" \
    "$(readlink "/proc/$pid/fd/0" "/proc/$pid/fd/1" "/proc/$pid/fd/2" | xargs)"
kill -TERM "$pid"
wait "$pid"
STATUS=$?
expect_status 143 "interrupted"

finish
