# Shared by the end-to-end tests: a scratch directory, the binary under test, runs with their
# output captured, checks that print what differed, and skipping for what the machine lacks.
set -u
: "${KALVON:?KALVON must name the kalvon binary}"
: "${E2E_DIR:?E2E_DIR must name the e2e test directory}"

SCRATCH=$(mktemp -d) || exit 1
trap 'chmod -R u+rwx "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
FAILURES=0

# small_opus FILE: a short real Ogg Opus file, made by the real encoder (so before the fake
# goes first on PATH).
small_opus() {
    need ffmpeg
    ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.2 -c:a libopus -y "$1" ||
        { fail "cannot make $1 with ffmpeg"; finish; }
}

# Puts the fake encoder first on PATH; its calls are logged under $FAKE_FFMPEG_DIR.
# make_fake_template: what every successful fake encode writes, a whole Ogg Opus stream as the
# real encoder would leave, made once and named by FAKE_FFMPEG_TEMPLATE.
make_fake_template() {
    need ffmpeg
    export FAKE_FFMPEG_TEMPLATE=$SCRATCH/fake-template.opus
    ffmpeg -v error -f lavfi -i anullsrc=r=48000:cl=mono -t 0.05 -c:a libopus "$FAKE_FFMPEG_TEMPLATE" </dev/null ||
        { fail "cannot make the fake encoder's template"; finish; }
}

use_fake_ffmpeg() {
    make_fake_template
    mkdir -p "$SCRATCH/fakebin" "$SCRATCH/fake"
    # A copy, not a link: a dropped user may not reach the source tree.
    cp "$E2E_DIR/fake-ffmpeg" "$SCRATCH/fakebin/ffmpeg"
    export PATH="$SCRATCH/fakebin:$PATH"
    export FAKE_FFMPEG_DIR="$SCRATCH/fake"
}

# encoded_from FILE: "encoded INPUT" for a target the fake encoder wrote; nothing otherwise.
encoded_from() {
    local id
    id=$(stat -L -c %d-%i -- "$1" 2>/dev/null) && cat -- "$FAKE_FFMPEG_DIR/made/$id" 2>/dev/null
}

# case_dir NAME FILE...: a fresh case directory holding FILEs, each with its own name as
# content, entered; the fake encoder's log is cleared.
case_dir() {
    cd "$SCRATCH" && mkdir "$1" && cd "$1" || exit 1
    shift
    local file
    for file; do
        mkdir -p "$(dirname -- "$file")" && printf '%s' "$file" >"./$file"
    done
    rm -rf "${FAKE_FFMPEG_DIR:-/nonexistent}/calls"
}

# skip REASON: ends the test as skipped (the status CTest is told to read so), saying why.
skip() {
    printf 'SKIP: %s\n' "$*"
    exit 77
}

# need COMMAND...: skips the test unless every COMMAND is installed.
need() {
    local command
    for command; do
        command -v "$command" >/dev/null || skip "$command is not installed"
    done
}

# read_file NAME FILE: sets the variable NAME to what FILE holds, trailing newlines included.
read_file() {
    local text
    text=$(cat -- "$2"; printf x)
    printf -v "$1" '%s' "${text%x}"
}

# mask_eta: standard input with every estimate written "ETA: -", for runs whose timing varies.
mask_eta() {
    sed 's/ETA: [0-9hms]* /ETA: - /g'
}

# run ARGS...: runs kalvon with stdin from /dev/null; sets OUT, ERR and STATUS.
run() {
    "$KALVON" "$@" <"${RUN_STDIN:-/dev/null}" >"$SCRATCH/.out" 2>"$SCRATCH/.err"
    STATUS=$?
    read_file OUT "$SCRATCH/.out"
    read_file ERR "$SCRATCH/.err"
}

# run_unprivileged ARGS...: like run, as a user whom file permissions bind. Root is dropped to
# nobody, with kalvon copied where nobody reaches it; any other user runs kalvon as it is.
# What that user must write has to be writable by all.
run_unprivileged() {
    if [ "$(id -u)" -ne 0 ]; then
        run "$@"
        return
    fi
    need setpriv
    if [ ! -x "$SCRATCH/bin/kalvon" ]; then
        mkdir -p "$SCRATCH/bin" && cp "$KALVON" "$SCRATCH/bin/kalvon" || exit 1
        chmod 755 "$SCRATCH" "$SCRATCH/bin" "$SCRATCH/bin/kalvon"
    fi
    local kalvon=$KALVON
    KALVON=$(command -v setpriv)
    run --reuid=65534 --regid=65534 --clear-groups "$SCRATCH/bin/kalvon" "$@"
    KALVON=$kalvon
}

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    FAILURES=$((FAILURES + 1))
}

# expect_eq NAME EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1"
        diff <(printf '%s' "$2") <(printf '%s' "$3") | sed 's/^/    /' >&2
    fi
}

expect_status() {
    [ "$STATUS" = "$1" ] || fail "$2: status $STATUS, wanted $1"
}

# The fatal line's message, with its "YYYY/MM/DD HH:MM:SS " prefix checked and removed.
fatal_message() {
    if [[ ! "$ERR" =~ ^[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ (.*)$'\n'$ ]]; then
        fail "not a fatal line: $ERR"
        return
    fi
    printf '%s' "${BASH_REMATCH[1]}"
}

# expect_same_lines NAME EXPECTED_FILE ACTUAL_FILE: the same lines in any order; shows at most
# 20 lines of the difference, since the lists here can be huge.
expect_same_lines() {
    local difference
    difference=$(diff <(LC_ALL=C sort "$2") <(LC_ALL=C sort "$3" 2>/dev/null))
    if [ -n "$difference" ]; then
        fail "$1"
        head -n 20 <<<"$difference" | sed 's/^/    /' >&2
    fi
}

# conversion_failures: the texts inside the fatal "conversion errors" line, one per line.
conversion_failures() {
    local message list
    message=$(fatal_message)
    list=${message#"Error converting files: conversion errors: ["}
    if [ "$list" = "$message" ] || [ "${list: -1}" != "]" ]; then
        fail "not a list of conversion errors: $message"
        return
    fi
    sed 's/ failed to \(convert\|delete original\) /\nfailed to \1 /g' <<<"${list%]}"
}

# audio_of FILE: a digest of each audio packet of FILE, so that two files compare by their audio
# alone, whatever their comments.
audio_of() {
    ffprobe -v error -select_streams a -show_entries packet=data_hash -show_data_hash md5 -of csv=p=0 -- "$1"
}

# record_of FILE: the four comments a target keeps of its source, as ffprobe shows them.
record_of() {
    ffprobe -v error -show_entries stream_tags -of default=noprint_wrappers=1 -- "$1" | grep '^TAG:KALVON_' | sort
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            return 1
        fi
        sleep 0.1
    done
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        printf '%d check(s) failed\n' "$FAILURES" >&2
        exit 1
    fi
    exit 0
}
