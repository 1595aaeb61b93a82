#!/usr/bin/env bash
# A batch of 100,000 files: each is handed to the encoder exactly once, the progress line
# counts every one, memory stays small and no descriptor reaches the encoder.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"

build_helper reap
build_helper noop-ffmpeg
mkdir -p fakebin noop
small_opus small.opus
ln -s "$SCRATCH/bin/noop-ffmpeg" fakebin/ffmpeg
export PATH="$SCRATCH/fakebin:$PATH" NOOP_FFMPEG_DIR="$SCRATCH/noop" NOOP_FFMPEG_TARGET="$SCRATCH/small.opus"

for d in $(seq -w 0 99); do
    mkdir -p "tree/d$d"
    (cd "tree/d$d" && touch f{000..999}.mp3)
    printf "tree/d$d/f%s.mp3\n" {000..999} >>expected-inputs
done

run_reaped -input tree -threads 8

expect_status 0 "batch of 100000"
expect_same_lines "every file attempted once" expected-inputs noop/inputs
expect_same_lines "descriptors seen by the encoder" /dev/null noop/leaks
expect_eq "descendants left behind" 0 "$(reap_value leftover)"
peak_kb=$(reap_value maxrss_kb)
[ "${peak_kb:-99999999}" -lt 65536 ] || fail "peak memory ${peak_kb} kB, wanted under 64 MB"

# Each progress line carries the number of files done so far, one more than the line before.
expect_eq "progress counts" "100000 progress lines, all in sequence" "$(awk 'BEGIN { RS = "\r" }
    NR > 1 && index($0, "[" NR - 1 "/100000] ") != 1 { out++ }
    END { printf "%d progress lines, %s\n", NR - 1, out ? out " out of sequence" : "all in sequence" }' .out)"
ending=$(tail -c 200 .out)
ending=${ending##*$'\r'}
final='\[100000/100000\] 100\.0% \| OK: 100000 \| Fail: 0 \| ETA: 0s \| f[0-9]{3}\.mp3 {10}'
[[ $ending =~ ^$final$'\n'"Conversion completed successfully!"$'\n\n'"Delete original files? (y/N): "$ ]] ||
    fail "final progress line and ending: $(printf '%q' "$ending")"
expect_eq "originals kept without an answer" 100000 "$(find tree -name '*.mp3' | wc -l)"
finish
