#!/usr/bin/env bash
# Why a file failed, in the encoder's own words: each fault the real ffmpeg meets gives its
# reason, with the target's name and never the hidden temporary's. An encoder that writes
# megabytes of statistics before its reason costs no more memory than a silent one, and a
# silent one leaves the bare exit status.
source "$E2E_DIR/lib.sh"
need ffmpeg /usr/bin/time
ffmpeg=$(command -v ffmpeg)
trap 'umount "$SCRATCH/full-disk/out" 2>/dev/null; chmod -R u+rwx "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

tone() {
    "$ffmpeg" -nostdin -v error -f lavfi -i "sine=duration=$2" "$1" || fail "cannot make $1"
}

# prepare CASE: the case's directory with its inputs in in/ (and its out/ where it needs one),
# entered; sets RUNNER to how kalvon runs there. Fails when the machine cannot give the fault.
prepare() {
    case_dir "$1"
    mkdir in
    RUNNER=run
    case $1 in
    sample-rate) tone in/a.wav 0.5 ;;
    read-only-output)
        tone in/a.wav 0.5
        mkdir out && chmod 555 out && chmod -R go+rX .
        RUNNER=run_unprivileged
        ;;
    text-as-mp3) printf 'not a song\n' >in/t.mp3 ;;
    text-as-flac) printf 'just some notes\n' >in/notes.flac ;;
    empty-wav) : >in/e.wav ;;
    removed-input)
        # Gone after the scan, just before the encoder opens it.
        tone in/a.wav 0.5
        mkdir bin && printf '#!/bin/sh\nrm -f -- "$2"\nexec %q "$@"\n' "$ffmpeg" >bin/ffmpeg && chmod +x bin/ffmpeg
        RUNNER=run_removing
        ;;
    full-disk)
        # Ten seconds of Opus take about 160 KB.
        tone in/long.wav 10
        mkdir out && mount -t tmpfs -o size=64k tmpfs out 2>/dev/null
        ;;
    esac
}

run_removing() {
    PATH="$PWD/bin:$PATH" run "$@"
}

# Each case, its options, and its one failure (a glob).
cases=(
    "sample-rate|-samplerate 44100|failed to convert in/a.wav: ffmpeg conversion failed: exit status 1: Specified sample rate 44100 is not supported"
    "read-only-output||failed to convert in/a.wav: open out/a.opus: permission denied"
    "text-as-mp3||failed to convert in/t.mp3: ffmpeg conversion failed: exit status 1: Failed to read frame size: Could not seek to 1034."
    "text-as-flac||failed to convert in/notes.flac: ffmpeg conversion failed: exit status 1: Cannot determine format of input stream 0:0 after EOF"
    "empty-wav||failed to convert in/e.wav: ffmpeg conversion failed: exit status 1: in/e.wav: Invalid data found when processing input"
    "removed-input||failed to convert in/a.wav: ffmpeg conversion failed: exit status 1: in/a.wav: No such file or directory"
    # ffmpeg exits 0 here; the check finds the fault, ffmpeg's last words tell why.
    "full-disk||failed to convert in/long.wav: ffmpeg conversion failed: output out/long.opus is @(empty|cut short inside the page at byte +([0-9])): Error writing trailer of out/long.opus: No space left on device"
)
shopt -s extglob
for row in "${cases[@]}"; do
    IFS='|' read -r name options expected <<<"$row"
    if ! prepare "$name"; then
        printf 'SKIP %s: the machine cannot give this fault (a small tmpfs needs root)\n' "$name"
        continue
    fi
    # shellcheck disable=SC2086
    $RUNNER -input in -output out $options
    expect_status 1 "$name"
    failures=$(conversion_failures)
    # shellcheck disable=SC2053
    [[ $failures == $expected ]] || fail "$name: got '$failures', wanted '$expected'"
    [[ $OUT$ERR != *.kalvon-* ]] || fail "$name: a temporary is named: $ERR"
    [ -z "$(find . -name '.*.kalvon-*')" ] || fail "$name: a temporary is left"
done

# run_timed ARGS...: like run, under /usr/bin/time; sets PEAK_KB to kalvon's peak RSS in KiB.
run_timed() {
    local kalvon=$KALVON
    KALVON=/usr/bin/time run -o "$SCRATCH/.rss" -f %M "$kalvon" "$@"
    KALVON=$kalvon
    PEAK_KB=$(tail -n 1 "$SCRATCH/.rss")
}

use_fake_ffmpeg
case_dir fakes a.wav
export FAKE_FFMPEG_FAIL='*'
run_timed -input . -output out
silent_kb=$PEAK_KB
expect_eq "silent" "failed to convert a.wav: ffmpeg conversion failed: exit status 1" "$(conversion_failures)"
FAKE_FFMPEG_NOISE=64 FAKE_FFMPEG_SAY='[libopus @ 0x55d0c4a3c700] Specified sample rate 44100 is not supported' \
    run_timed -input . -output out
expect_eq "noisy" "failed to convert a.wav: ffmpeg conversion failed: exit status 1: Specified sample rate 44100 is not supported" \
    "$(conversion_failures)"
# kalvon keeps some 16 KiB of an encoder's messages; keeping the 64 MiB would add 65536 KiB, and
# 8192 KiB leaves room for the allocator (and a sanitizer's) to vary between runs.
[ "$((PEAK_KB - silent_kb))" -lt 8192 ] ||
    fail "64 MiB on the encoder's standard error: peak RSS $PEAK_KB KiB, silent $silent_kb KiB"
finish
