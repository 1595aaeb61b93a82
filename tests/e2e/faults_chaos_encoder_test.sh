#!/usr/bin/env bash
# Encoders that fail, die by a signal or hang until killed: each failure is recorded with its
# own text and the batch goes on, no child is left unwaited, and with -delete only the
# originals of the conversions that succeeded are gone.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"

build_helper reap
chaos=$E2E_DIR/stress/chaos-ffmpeg
make_fake_template
mkdir -p fakebin chaos
ln -s "$chaos" fakebin/ffmpeg
export PATH="$SCRATCH/fakebin:$PATH" CHAOS_DIR="$SCRATCH/chaos"

# How the error list must tell each way of failing; hanging encoders are killed by the test.
declare -A failure_text=(
    [exit:1]="exit status 1" [exit:3]="exit status 3" [exit:255]="exit status 255"
    [signal:KILL]="signal: killed" [signal:TERM]="signal: terminated" [signal:INT]="signal: interrupt"
    [signal:HUP]="signal: hangup" [signal:PIPE]="signal: broken pipe"
    [signal:USR1]="signal: user defined signal 1" [signal:ALRM]="signal: alarm clock"
    [signal:RTMIN+2]="signal: signal 36" [hang]="signal: killed"
)

# Empty hanging files come last in the work order, so that at the end all three workers wait
# on one each, every other encoder already gone.
extensions=(mp3 wav flac ogg m4a aac wma)
mkdir music
for i in $(seq -w 1 60); do
    head -c 1000 /dev/zero >"music/track-$i.${extensions[10#$i % 7]}"
done
touch music/hang-1.mp3 music/hang-2.flac music/hang-3.wav
find music -type f | LC_ALL=C sort >all-inputs

: >expected-failures
: >expected-files
declare -A seen
while read -r path; do
    what=$("$chaos" --behaviour "$path")
    seen[$what]=1
    if [ "$what" = ok ]; then
        printf '%s\n' "${path%.*}.opus" >>expected-files
    else
        printf 'failed to convert %s: ffmpeg conversion failed: %s\n' "$path" "${failure_text[$what]}" >>expected-failures
        printf '%s\n' "$path" >>expected-files
    fi
done <all-inputs
for what in ok "${!failure_text[@]}"; do
    [ -n "${seen[$what]:-}" ] || fail "no input gets the behaviour $what"
done

all_hanging() {
    [ "$(ls chaos/hung 2>/dev/null | wc -l)" -eq 3 ]
}

start_reaped -input music -delete -threads 3
kalvon=$(kalvon_pid)
if wait_until 120 all_hanging; then
    expect_eq "children while the last three hang" "$(ls chaos/hung | sort)" "$(children "$kalvon" | cut -d' ' -f1 | sort)"
    expect_eq "defunct children" "" "$(children "$kalvon" | grep ' Z$')"
    mapfile -t hung < <(cat chaos/hung/*)
    kill -KILL "${hung[@]}"
else
    fail "the three hanging encoders never ran together"
    kill -KILL "$kalvon"
fi
finish_reaped

expect_status 1 "batch with failures"
expect_eq "descendants left behind" 0 "$(reap_value leftover)"
expect_same_lines "every file attempted once" all-inputs chaos/inputs
conversion_failures >actual-failures
expect_same_lines "one failure text per failed file" expected-failures actual-failures
find music -type f >actual-files
expect_same_lines "originals of failed files and targets of the others" expected-files actual-files

total=$(wc -l <all-inputs)
failed=$(wc -l <expected-failures)
ending=${OUT##*$'\r'}
final="\[$total/$total\] 100\.0% \| OK: $((total - failed)) \| Fail: $failed \| ETA: 0s \| hang-[123]\.[a-z0-9]+ {10}"
[[ $ending =~ ^$final$'\n'$ ]] || fail "final progress line: $(printf '%q' "$ending")"
finish
