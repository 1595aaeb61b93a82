#!/usr/bin/env bash
# The real ffmpeg interrupted in the middle of long files, by each signal, sent to kalvon alone
# or to its whole group: nothing cut short is left looking converted, and a second run right
# after converts every file whole.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"
need ffmpeg ffprobe
build_helper reap

# Ten minutes of tone each (a few seconds of encoding), and one second of it.
mkdir inputs
for name in "long 1" "long 2"; do
    ffmpeg -v error -f lavfi -i sine=frequency=440:duration=600:sample_rate=8000 -ac 1 -c:a flac "inputs/$name.flac"
done
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 inputs/short.wav
[ -f "inputs/long 2.flac" ] && [ -f inputs/short.wav ] || fail "making the inputs"

# How long a file lasts, to the tenth of a second; nothing for a file ffprobe cannot read.
duration() {
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null | awk '{ printf "%.1f", $1 }'
}

# The long files are written aside until they are whole.
short_done_and_long_begun() {
    [[ $(<"$SCRATCH/.out") == *"OK: 1 "* ]] && [ -n "$(find out -name '.long [12].kalvon-*.opus' -size +0)" ] &&
        [ "$(find out -name '.long [12].kalvon-*.opus' -size +0 | wc -l)" -eq 2 ]
}

# ffmpeg ignores SIGPIPE: kalvon stops its encoders with SIGTERM whatever it caught.
for signal in INT TERM HUP PIPE; do
    for whom in kalvon group; do
        name="SIG$signal to $whom"
        rm -rf music out && cp -r inputs music
        start_grouped -input music -output out -threads 3
        wait_until 30 short_done_and_long_begun || fail "$name: the long files were never begun"
        started=${EPOCHREALTIME/./}
        send_signal "$signal" "$whom"
        finish_reaped
        took=$(((${EPOCHREALTIME/./} - started) / 1000))
        [ "$signal" != PIPE ] || [ "$took" -lt 1000 ] || fail "$name: took ${took}ms to end"
        expect_status $((128 + $(kill -l "$signal"))) "$name"
        expect_eq "$name: encoders left running" 0 "$(reap_value leftover)"
        expect_eq "$name: stderr" "kalvon: interrupted by SIG$signal: unfinished: out/long 1.opus, out/long 2.opus"$'\n' "$ERR"
        [[ $OUT == *"| short.wav          "$'\n' ]] || fail "$name: stdout does not end in the progress line and a newline"
        expect_eq "$name: targets left" "short.opus" "$(cd out && echo *)"
        expect_eq "$name: originals left" "long 1.flac long 2.flac short.wav" "$(cd music && echo *)"

        # With -keep-tree an earlier target is replaced: its path says whose conversion it is.
        run -input music -output out -threads 3 -keep-tree
        expect_status 0 "$name: second run: $ERR"
        for original in inputs/*; do
            target=out/$(basename "${original%.*}").opus
            expect_eq "$name: second run: $target lasts" "$(duration "$original")" "$(duration "$target")"
        done
    done
done

finish
