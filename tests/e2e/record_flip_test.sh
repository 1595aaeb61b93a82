#!/usr/bin/env bash
# Before an original goes, its target is marked as the only copy of its song. A crash between
# the mark and the removal leaves both (the next run makes the target again and removes the
# original); a target that cannot be marked keeps its original.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe strace

# Killed (as kill -9 would) on the way to removing the original: strace sends the signal at the
# first unlink, which only the removal of the original calls.
mkdir music
ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 music/a.flac || fail "making music/a.flac"
KALVON_UNDER_TEST=$KALVON
KALVON=$(command -v strace)
run -f -qq -o /dev/null -e trace=unlink -e inject=unlink:signal=KILL "$KALVON_UNDER_TEST" -input music -delete
KALVON=$KALVON_UNDER_TEST
expect_status 137 "killed before the removal"
[ -f music/a.flac ] || fail "killed before the removal: the original is gone"
record_of music/a.opus | grep -qx 'TAG:KALVON_ORIGINAL=gone' || fail "killed before the removal: not marked"
expect_eq "killed before the removal: target" "" "$(ffmpeg -nostdin -v error -i music/a.opus -f null - 2>&1)"
run -input music -delete
expect_status 0 "the run after: $ERR"
expect_eq "the run after: what is left" "a.opus" "$(cd music && echo *)"
record_of music/a.opus | grep -qx 'TAG:KALVON_ORIGINAL=gone' || fail "the run after: not marked"

# A target its user may not write: the answer y keeps its original, with the reason.
use_fake_ffmpeg
case_dir unwritable music/a.wav music/b.wav
rm "$SCRATCH/fakebin/ffmpeg" && cp "$E2E_DIR/fake-ffmpeg" "$SCRATCH/fakebin/ffmpeg"
chmod 777 . music && chmod 755 "$SCRATCH" "$SCRATCH/fakebin" && mkdir -p "$FAKE_FFMPEG_DIR" && chmod 777 "$FAKE_FFMPEG_DIR"
mkfifo answer
RUN_STDIN=answer run_unprivileged -input music &
exec 7>answer
wait_until 60 grep -q 'Delete original files?' "$SCRATCH/.out" || fail "unwritable: no question"
chmod 444 music/a.opus
printf 'y\n' >&7
exec 7>&-
wait
read_file OUT "$SCRATCH/.out"
expect_eq "unwritable: after the question" "Deleting original files...
Warning: failed to delete music/a.wav: mark music/a.opus: permission denied
Deleted 1 files
" "${OUT#*"(y/N): "}"
expect_eq "unwritable: what is left" "a.opus a.wav b.opus" "$(cd music && echo *)"
record_of music/a.opus | grep -qx 'TAG:KALVON_ORIGINAL=kept' || fail "unwritable: marked"

finish
