#!/usr/bin/env bash
# Encoders never outlive kalvon: killed outright (kill -9), or ended by SIGPIPE when the reader
# of its output goes (`| head -c 30`). A temporary left by a killed run is removed by the next
# run that converts into its directory, unless a live run still holds its lock.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/stress/stress.sh"
build_helper reap
use_fake_ffmpeg
source "$E2E_DIR/interrupt.sh"
export FAKE_FFMPEG_HANG='music/long*'

# alive PID: the process exists and is no zombie.
alive() {
    local line
    read -r line 2>/dev/null <"/proc/$1/stat" || return 1
    line=${line##*) }
    [ "${line%% *}" != Z ]
}

# Both hanging encoders, from kill -9 of kalvon to a second later: none may run on with
# another parent, and none may be alive at the end.
make_music
"$KALVON" -input music -output out -threads 2 </dev/null >/dev/null 2>&1 &
kalvon=$!
wait_until 30 both_hanging || fail "kill -9: the long files never hung together"
encoders=$(children "$kalvon" | cut -d' ' -f1 | xargs)
expect_eq "kill -9: encoders running" 2 "$(wc -w <<<"$encoders")"
kill -s KILL "$kalvon"
# The kernel hands the orphans on and signals them in one step of kalvon's end; only a look
# in that very instant could see one alive between.
sleep 0.1
for _ in 1 2 3 4 5 6 7 8 9; do
    for encoder in $encoders; do
        if alive "$encoder" && [ "$(children "$kalvon" | grep -c "^$encoder ")" -eq 0 ]; then
            fail "kill -9: encoder $encoder alive after kalvon's end: $(cat "/proc/$encoder/stat" 2>/dev/null)"
            kill -s KILL "$encoder" 2>/dev/null
        fi
    done
    sleep 0.1
done
wait "$kalvon"
for encoder in $encoders; do
    alive "$encoder" && fail "kill -9: encoder $encoder alive 1 s later"
done
expect_eq "kill -9: temporaries left by the killed run" 2 \
    "$(cd out && ls -A | grep -c '^\.long [12]\.kalvon-[0-9]*-[0-9]*\.opus$')"

# A run into out/ a minute later removes what the killed run left, but not a temporary whose
# lock a live run holds, nor a file that only looks alike. (The first target the killed run
# made would be refused now: it exists already.)
unset FAKE_FFMPEG_HANG
rm out/first.opus
printf 'held' >"out/.queued.kalvon-1-1.opus"
printf 'mine' >"out/.notes.kalvon.txt"
touch -d '2 minutes ago' out/.*.kalvon*
exec 8<"out/.queued.kalvon-1-1.opus"
flock 8 || fail "cannot lock the other run's temporary"
run -input music -output out -threads 2
expect_status 0 "the run after kill -9: $ERR"
expect_eq "the run after kill -9: what out holds" \
    ".notes.kalvon.txt .queued.kalvon-1-1.opus first.opus long 1.opus long 2.opus queued.opus" \
    "$(cd out && ls -A | LC_ALL=C sort | xargs)"
exec 8<&-

# The reader of standard output goes after 30 bytes: the next progress line meets a closed
# pipe, and kalvon ends by SIGPIPE like any interrupt, its hanging encoder stopped.
make_music
export FAKE_FFMPEG_HANG='music/long 1*' FAKE_FFMPEG_SLEEP=0.3
"$SCRATCH/bin/reap" "$SCRATCH/reap" timeout -s KILL 60 "$KALVON" -input music -output out -threads 2 \
    </dev/null 2>"$SCRATCH/.err" | head -c 30 >head.out
STATUS=${PIPESTATUS[0]}
unset FAKE_FFMPEG_HANG FAKE_FFMPEG_SLEEP
read_file ERR "$SCRATCH/.err"
expect_status 141 "| head -c 30"
expect_eq "| head -c 30: encoders left running" 0 "$(reap_value leftover)"
expect_eq "| head -c 30: stderr" "kalvon: interrupted by SIGPIPE: unfinished: out/long 1.opus"$'\n' "$ERR"
expect_eq "| head -c 30: what head read" 30 "$(wc -c <head.out)"
expect_eq "| head -c 30: what out holds" "first.opus long 2.opus" "$(cd out && ls -A | xargs)"
finish
