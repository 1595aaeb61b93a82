# Shared by the end-to-end tests: a scratch directory, the binary under test, and checks
# that print what differed.
set -u
: "${KALVON:?KALVON must name the kalvon binary}"
: "${E2E_DIR:?E2E_DIR must name the e2e test directory}"

SCRATCH=$(mktemp -d)
trap 'chmod -R u+rwx "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
FAILURES=0

# small_opus FILE: a short real Ogg Opus file, made by the real encoder (so before the fake
# goes first on PATH).
small_opus() {
    ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.2 -c:a libopus -y "$1" ||
        { fail "cannot make $1 with ffmpeg"; finish; }
}

# Puts the fake encoder first on PATH; its calls are logged under $FAKE_FFMPEG_DIR.
use_fake_ffmpeg() {
    mkdir -p "$SCRATCH/fakebin" "$SCRATCH/fake"
    ln -sf "$E2E_DIR/fake-ffmpeg" "$SCRATCH/fakebin/ffmpeg"
    export PATH="$SCRATCH/fakebin:$PATH"
    export FAKE_FFMPEG_DIR="$SCRATCH/fake"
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

# run ARGS...: runs kalvon with stdin from /dev/null; sets OUT, ERR and STATUS.
run() {
    "$KALVON" "$@" <"${RUN_STDIN:-/dev/null}" >"$SCRATCH/.out" 2>"$SCRATCH/.err"
    STATUS=$?
    OUT=$(cat "$SCRATCH/.out"; printf x); OUT=${OUT%x}
    ERR=$(cat "$SCRATCH/.err"; printf x); ERR=${ERR%x}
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

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        printf '%d check(s) failed\n' "$FAILURES" >&2
        exit 1
    fi
    exit 0
}
