#!/usr/bin/env bash
# SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, to kalvon alone or to its whole process group,
# while encoders hang: each encoder gets SIGTERM from kalvon, no new one starts, nothing is
# published, and kalvon ends by the signal with one line that names the conversions cut short.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"
build_helper reap
use_fake_ffmpeg
source "$E2E_DIR/interrupt.sh"
export FAKE_FFMPEG_HANG='music/long*'

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# interrupt WHOM SIGNAL... -- ARGS...: converts a fresh music/ into out/ with two workers and
# ARGS, sends each SIGNAL (a tenth of a second apart) to WHOM once both long files hang, and
# waits. Sets OUT (ETA masked), ERR, STATUS and TOOK, the milliseconds from the first signal
# to the end.
interrupt() {
    local whom=$1 signals=() signal started
    shift
    while [ "$1" != -- ]; do
        signals+=("$1")
        shift
    done
    shift
    make_music
    start_grouped -input music -output out -threads 2 "$@"
    if ! wait_until 30 both_hanging; then
        fail "the long files never hung together"
        send_signal KILL kalvon
    fi
    started=$(now_ms)
    for signal in "${signals[@]}"; do
        send_signal "$signal" "$whom"
        sleep 0.1
    done
    finish_reaped
    TOOK=$(($(now_ms) - started))
    OUT=$(sed 's/ETA: [0-9hms]* /ETA: - /g' <<<"$OUT"; printf x)
    OUT=${OUT%$'\n'x}
}

unfinished="unfinished: out/long 1.opus, out/long 2.opus"
first_line=$'Found 4 audio files\n\r[1/4] 25.0% | OK: 1 | Fail: 0 | ETA: - | first.mp3          \n'

# expect_stopped NAME SIGNAL ORIGINALS: what every interrupted run must leave.
expect_stopped() {
    expect_status $((128 + $(kill -l "$2"))) "$1"
    expect_eq "$1: encoders left running" 0 "$(reap_value leftover)"
    expect_eq "$1: encoders started" "first.mp3 long 1.mp3 long 2.mp3" \
        "$(sed -sn 2p "$FAKE_FFMPEG_DIR"/calls/* | sed 's|^music/||' | sort | xargs)"
    expect_eq "$1: targets left" "first.opus" "$(cd out && echo *)"
    expect_eq "$1: first target" "encoded music/first.mp3" "$(encoded_from out/first.opus)"
    expect_eq "$1: originals left" "$3" "$(cd music && echo *)"
}

for signal in INT TERM HUP QUIT PIPE; do
    for whom in kalvon group; do
        name="SIG$signal to $whom"
        interrupt "$whom" "$signal" --
        expect_stopped "$name" "$signal" "first.mp3 long 1.mp3 long 2.mp3 queued.mp3"
        expect_eq "$name: stdout" "$first_line" "$OUT"
        expect_eq "$name: stderr" "kalvon: interrupted by SIG$signal: $unfinished"$'\n' "$ERR"
        # Sent to the group, it reaches the encoders too, and may come first (they ignore SIGPIPE).
        got=$(cat "$FAKE_FFMPEG_DIR"/stopped/* | xargs)
        stops=TERM
        [ "$whom" = group ] && stops="($signal|TERM)"
        [[ $got =~ ^$stops\ $stops$ ]] || fail "$name: the encoders were stopped by: $got"
        # SIGPIPE, which the encoders ignore, ends them as soon as the others.
        limit=4000
        [ "$signal" = PIPE ] && limit=1000
        [ "$TOOK" -lt "$limit" ] || fail "$name: took ${TOOK}ms to end"
    done
done

# Encoders that finish a whole target at the signal: it is not published.
export FAKE_FFMPEG_FINISH=1
interrupt kalvon INT --
unset FAKE_FFMPEG_FINISH
expect_stopped "finished at the signal" INT "first.mp3 long 1.mp3 long 2.mp3 queued.mp3"
expect_eq "finished at the signal: stderr" "kalvon: interrupted by SIGINT: $unfinished"$'\n' "$ERR"

# Originals of the conversions that finished are removed as usual, the others stay.
interrupt kalvon TERM -- -delete
expect_stopped "-delete" TERM "long 1.mp3 long 2.mp3 queued.mp3"
expect_eq "-delete: stderr" "kalvon: interrupted by SIGTERM: $unfinished"$'\n' "$ERR"

# Encoders that ignore the signal are killed 5 s later, or at once at the next signal.
export FAKE_FFMPEG_IGNORE=1
interrupt kalvon TERM --
expect_stopped "ignored" TERM "first.mp3 long 1.mp3 long 2.mp3 queued.mp3"
expect_eq "ignored: stderr" "kalvon: interrupted by SIGTERM: $unfinished"$'\n' "$ERR"
[ "$TOOK" -ge 4900 ] && [ "$TOOK" -lt 9000 ] || fail "ignored: took ${TOOK}ms to end, not about 5 s"

interrupt group INT TERM --
expect_stopped "ignored, signalled twice" INT "first.mp3 long 1.mp3 long 2.mp3 queued.mp3"
expect_eq "ignored, signalled twice: stderr" "kalvon: interrupted by SIGINT: $unfinished"$'\n' "$ERR"
[ "$TOOK" -lt 4000 ] || fail "ignored, signalled twice: took ${TOOK}ms to end"
unset FAKE_FFMPEG_IGNORE

# Started with SIGINT ignored, as a background job of a script is, kalvon and its encoders go
# on ignoring it; the SIGTERM after it ends them.
printf '#!/bin/sh\ntrap "" INT\nexec "%s" "$@"\n' "$KALVON" >"$SCRATCH/bin/kalvon-ignoring-int"
chmod +x "$SCRATCH/bin/kalvon-ignoring-int"
KALVON=$SCRATCH/bin/kalvon-ignoring-int interrupt group INT TERM --
expect_stopped "SIGINT ignored" TERM "first.mp3 long 1.mp3 long 2.mp3 queued.mp3"
expect_eq "SIGINT ignored: stderr" "kalvon: interrupted by SIGTERM: $unfinished"$'\n' "$ERR"
expect_eq "SIGINT ignored: signals the encoders got" "TERM TERM" "$(cat "$FAKE_FFMPEG_DIR"/stopped/* | xargs)"

# A signal while the question waits for its answer removes nothing.
unset FAKE_FFMPEG_HANG
mkfifo answer
exec 7<>answer
# Byte for byte: $(<file) would drop the newline of a question already left behind.
asking() {
    [ "$(tail -c 7 "$SCRATCH/.out"; printf x)" = "(y/N): x" ]
}
for signal in INT TERM HUP QUIT; do
    name="SIG$signal at the question"
    make_music
    RUN_STDIN=$SCRATCH/answer start_grouped -input music -output out -threads 2
    wait_until 30 asking || fail "$name: never asked"
    send_signal "$signal" kalvon
    finish_reaped
    expect_status $((128 + $(kill -l "$signal"))) "$name"
    [[ $OUT == *$'Conversion completed successfully!\n\nDelete original files? (y/N): \n' ]] ||
        fail "$name: stdout ends $(printf %q "${OUT: -60}")"
    expect_eq "$name: stderr" "kalvon: interrupted by SIG$signal"$'\n' "$ERR"
    expect_eq "$name: files left" "first.mp3 long 1.mp3 long 2.mp3 queued.mp3 first.opus long 1.opus long 2.opus queued.opus" \
        "$(cd music && echo *) $(cd out && echo *)"
done
exec 7>&-

# A temporary that cannot be removed (its folder made read-only meanwhile) is named as left,
# with the reason; the target is not said to be removed.
need setpriv
export FAKE_FFMPEG_HANG='music/long*'
make_music
chmod 755 "$SCRATCH" "$SCRATCH/bin" && chmod 777 "$FAKE_FFMPEG_DIR" && mkdir out && chmod 777 out || exit 1
cp "$KALVON" "$SCRATCH/bin/kalvon-copy" && chmod 755 "$SCRATCH/bin/kalvon-copy" || exit 1
KALVON=$(command -v setpriv) start_reaped --reuid=65534 --regid=65534 --clear-groups "$SCRATCH/bin/kalvon-copy" \
    -input music -output out -threads 2
wait_until 30 both_hanging || fail "read-only folder: the long files never hung together"
chmod 555 out
send_signal TERM kalvon
finish_reaped
chmod 777 out
expect_status 143 "read-only folder"
expect_eq "read-only folder: stderr" "kalvon: interrupted by SIGTERM: $unfinished; remove out/.long 1.kalvon-ID.opus: \
permission denied; remove out/.long 2.kalvon-ID.opus: permission denied" \
    "$(sed -E 's/\.kalvon-[0-9]+-[0-9]+\.opus/.kalvon-ID.opus/g' <<<"$ERR")"
expect_eq "read-only folder: what out holds" ".long 1.kalvon-ID.opus .long 2.kalvon-ID.opus first.opus" \
    "$(cd out && ls -A | sed -E 's/\.kalvon-[0-9]+-[0-9]+\.opus/.kalvon-ID.opus/' | xargs)"

finish
