#!/usr/bin/env bash
# Two runs at once on one tree. Run A with -delete finishes while run B still encodes the same
# target; B's interruption then removes only its own temporary, and A's target stands. And y
# answered in A after B rewrote a target: that original stays, with a warning naming it.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"
build_helper reap
use_fake_ffmpeg

mkdir music
printf 'a' >music/a.wav
printf 'b' >music/b.wav

# run_beside ARGS...: the other run, while the one under reap writes .out and .err; sets STATUS
# and ERR from its own.
run_beside() {
    "$KALVON" "$@" </dev/null >beside.out 2>beside.err
    STATUS=$?
    read_file ERR beside.err
}

hanging() { [ -n "$(ls "$FAKE_FFMPEG_DIR/hanging" 2>/dev/null)" ]; }
FAKE_FFMPEG_HANG='music/a*' start_reaped -input music -threads 2
wait_until 30 hanging || fail "run B never began on a.wav"
run_beside -input music -delete
expect_status 0 "run A: $ERR"
expect_eq "run A: originals left" "" "$(cd music && ls *.wav 2>/dev/null)"
cp music/a.opus a-by-run-a.opus
send_signal TERM kalvon
finish_reaped
expect_status 143 "run B"
expect_eq "run B: stderr" "kalvon: interrupted by SIGTERM: unfinished: music/a.opus"$'\n' "$ERR"
expect_eq "run B: encoders left running" 0 "$(reap_value leftover)"
cmp -s music/a.opus a-by-run-a.opus || fail "run B: run A's target changed"
expect_eq "run A's target" "encoded music/a.wav" "$(encoded_from music/a.opus)"
expect_eq "what music holds" "a.opus b.opus" "$(cd music && ls -A | xargs)"

# Run A waits at the question while run B converts b.wav again, through a new file.
rm -rf music && mkdir music
printf 'a' >music/a.wav
printf 'b' >music/b.wav
mkfifo answer
exec 7<>answer
asking() {
    [ "$(tail -c 7 "$SCRATCH/.out"; printf x)" = "(y/N): x" ]
}
RUN_STDIN=$SCRATCH/answer start_reaped -input music -threads 2
wait_until 30 asking || fail "run A never asked"
run_beside -input music/b.wav
expect_status 0 "run B over b.wav: $ERR"
printf 'y\n' >&7
finish_reaped
exec 7>&-
expect_status 0 "run A answered y"
expect_eq "run A: the clean-up" "Delete original files? (y/N): Deleting original files...
Warning: failed to delete music/b.wav: target music/b.opus changed since it was checked
Deleted 1 files
" "${OUT#*$'\n\n'}"
expect_eq "what music holds after y" "a.opus b.opus b.wav" "$(cd music && ls -A | xargs)"
finish
