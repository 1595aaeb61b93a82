#!/usr/bin/env bash
# The progress line on a terminal of 80 columns, with the real ffmpeg: each line is cut to 79
# columns by display width and never wraps, and a shorter line leaves nothing of a longer one
# before it on the screen; piped, the same run keeps the ten blanks and the whole line.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/terminal.sh"
need ffmpeg script stty
LC_ALL=C.UTF-8 wc -L </dev/null >/dev/null 2>&1 || skip "no C.UTF-8 locale to count columns in"

# Longest first, one at a time: the short name comes last, after the long ones.
mkdir lib
ffmpeg -v error -f lavfi -i sine=duration=3 -t 3 -c:a flac "lib/01 A very long title of a song that goes on and on.flac" \
    -t 2 -c:a flac "lib/02 東京の夜に聴く長い長い題名の歌です.flac" -t 1.5 -c:a flac "lib/03 Ünïcödé in the title.flac" \
    -t 1 -c:a flac "lib/04 Short.flac" </dev/null || fail "making the inputs"

# The terminal's lines: what lies between carriage returns and newlines, one a line.
segments() {
    tr '\r' '\n' <<<"$1" | grep -av '^$'
}

command=$(printf '%q ' "$KALVON" -input lib -output out -threads 1)
script -qec "stty cols 80 rows 24; $command" /dev/null </dev/null >"$SCRATCH/.terminal"
STATUS=$?
read_file OUT "$SCRATCH/.terminal"
expect_status 0 "on a terminal"
expect_eq "no line is longer than 79 columns" "79" "$(segments "$OUT" | LC_ALL=C.UTF-8 wc -L)"
long_line=$(segments "$OUT" | grep -a '^\[1/4\]')
[[ $long_line == *" | 01 A very long title of a song th"* ]] || fail "not the long line: $long_line"
expect_eq "the long line is cut to 79 columns" "79" "$(LC_ALL=C.UTF-8 wc -L <<<"$long_line")"
[[ $OUT == *$'\r\nConversion completed successfully!\r\n'* ]] || fail "the last line is not ended: $OUT"

# What the screen shows: the last line alone on its row.
rm -rf out
terminal new-session -d -s kalvon -x 80 -y 24 -c "$SCRATCH" "$command </dev/null; echo \"exit status \$?\"; sleep 60"
wait_for "exit status"
expect_eq "screen" "Found 4 audio files
[4/4] 100.0% | OK: 4 | Fail: 0 | ETA: - | 04 Short.flac
Conversion completed successfully!" "$(screen | mask_eta | grep -v '^$' | head -n 3)"
terminal kill-server

rm -rf out
run -input lib -output out -threads 1
expect_status 0 "piped"
expect_eq "piped: the line as it always was" \
    "[3/4] 75.0% | OK: 3 | Fail: 0 | ETA: - | 03 Ünïcödé in the title.flac          " \
    "$(segments "$OUT" | grep -a '^\[3/4\]' | mask_eta)"

finish
