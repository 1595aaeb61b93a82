#!/usr/bin/env bash
# The real ffmpeg on a disk that fills up exits 0 over empty and cut-short targets. With
# -delete, no original may go whose target is not whole, and every file counted as converted
# plays to its end; a failed one leaves nothing under its target's name, nor any temporary.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe
mkdir tiny
mount -t tmpfs -o size=64k tmpfs tiny 2>/dev/null || skip "cannot mount a small tmpfs here (needs root)"
trap 'umount tiny; rm -rf "$SCRATCH"' EXIT

mkdir music
outputs=()
for i in 1 2 3 4 5 6 7 8; do
    outputs+=(-map 0 "music/t$i.wav")
done
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1.5 "${outputs[@]}" || fail "making the inputs"

run -input music -output tiny/out -delete -threads 4
expect_status 1 "a full disk"
converted=0
for i in 1 2 3 4 5 6 7 8; do
    if [ -e "music/t$i.wav" ]; then
        [ -e "tiny/out/t$i.opus" ] && fail "t$i.wav failed, yet a file holds its target's name"
        [[ $ERR == *"failed to convert music/t$i.wav: ffmpeg conversion failed: "* ]] ||
            fail "t$i.wav kept, yet not reported as failed"
        continue
    fi
    converted=$((converted + 1))
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "tiny/out/t$i.opus")
    awk -v d="${duration:-0}" 'BEGIN { exit !(d > 1.45 && d < 1.55) }' ||
        fail "t$i.wav removed, but its target lasts '${duration}' s of 1.5"
done
[ "$converted" -ge 1 ] && [ "$converted" -le 6 ] ||
    fail "$converted of 8 converted: the disk should hold some targets, not all"
leftovers=$(find tiny/out -name '.*')
[ -z "$leftovers" ] || fail "hidden files left on the full disk: $leftovers"
finish
