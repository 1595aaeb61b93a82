#!/usr/bin/env bash
# -threads 0 runs as many encoders at once as kalvon may use processors (its CPU affinity),
# not as many as the machine has.
source "$E2E_DIR/lib.sh"
need taskset

mkdir music
for i in 1 2 3 4 5 6; do touch "music/$i.mp3"; done
use_fake_ffmpeg
export FAKE_FFMPEG_SLEEP=0.5

# expect_running PROCESSORS WANTED: a run pinned to PROCESSORS had at most WANTED encoders at once.
expect_running() {
    rm -rf "$FAKE_FFMPEG_DIR" music/*.opus
    KALVON=taskset run -c "$1" "$KALVON" -input music -threads 0
    expect_status 0 "-threads 0 on processors $1"
    expect_eq "most encoders at once on processors $1" "$2" "$(cat "$FAKE_FFMPEG_DIR/max-running")"
}

mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i }')
expect_running "${allowed[0]}" 1
if [ "${#allowed[@]}" -ge 3 ]; then
    expect_running "${allowed[0]},${allowed[2]}" 2
fi

finish
