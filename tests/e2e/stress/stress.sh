# For the tests that watch kalvon's processes, sourced after lib.sh: the C helpers, runs under
# reap, and a look at a process's children.

# build_helper NAME: compiles NAME.c from this directory into $SCRATCH/bin/NAME.
build_helper() {
    need cc
    mkdir -p "$SCRATCH/bin"
    if ! cc -O2 -Wall -o "$SCRATCH/bin/$1" "$E2E_DIR/stress/$1.c"; then
        fail "cannot build $1"
        finish
    fi
}

# run_reaped ARGS...: like run, with kalvon under reap (build_helper reap first); the report of
# reap lands in $SCRATCH/reap, where reap_value NAME reads it.
run_reaped() {
    local kalvon=$KALVON
    KALVON=$SCRATCH/bin/reap
    run "$SCRATCH/reap" "$kalvon" "$@"
    KALVON=$kalvon
}


# start_reaped ARGS...: starts kalvon under reap in the background, with stdin as for run;
# finish_reaped waits for it and sets OUT, ERR and STATUS like run. Meanwhile kalvon_pid
# tells its pid.
start_reaped() {
    rm -f "$SCRATCH/reap" "$SCRATCH/reap.pid"
    # Emptied here: the background job's own redirects may not have run when the next poll does.
    : >"$SCRATCH/.out"
    : >"$SCRATCH/.err"
    "$SCRATCH/bin/reap" "$SCRATCH/reap" "$KALVON" "$@" <"${RUN_STDIN:-/dev/null}" >"$SCRATCH/.out" 2>"$SCRATCH/.err" &
    REAPER=$!
}

# start_grouped ARGS...: start_reaped, with kalvon leading a process group of its own, so
# that a signal can go to the whole group without reaching the test.
start_grouped() {
    local kalvon=$KALVON
    KALVON=$(command -v setsid)
    start_reaped "$kalvon" "$@"
    KALVON=$kalvon
}

# send_signal SIGNAL WHOM: sends SIGNAL to kalvon alone (WHOM kalvon) or to its process group
# (WHOM group, after start_grouped).
send_signal() {
    local pid
    pid=$(kalvon_pid)
    if [ "$2" = group ]; then
        kill -s "$1" -- "-$pid"
    else
        kill -s "$1" "$pid"
    fi
}

kalvon_pid() {
    wait_until 30 test -s "$SCRATCH/reap.pid" && cat "$SCRATCH/reap.pid"
}

finish_reaped() {
    wait "$REAPER"
    STATUS=$?
    read_file OUT "$SCRATCH/.out"
    read_file ERR "$SCRATCH/.err"
}


reap_value() {
    sed -n "s/^$1 //p" "$SCRATCH/reap"
}

# children PID: one "PID STATE" line for each child process of PID.
children() {
    local stat line state parent
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        # The command name in parentheses may itself hold blanks and parentheses.
        read -r state parent _ <<<"${line##*) }"
        [ "$parent" = "$1" ] && printf '%s %s\n' "${stat//[^0-9]/}" "$state"
    done
}

