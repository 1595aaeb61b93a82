#!/usr/bin/env bash
# A scan that fails anywhere ends the run with one fatal line naming the operation, the
# path and the reason, status 1, and nothing more on stdout than the verbose header.
source "$E2E_DIR/lib.sh"

# expect_scan_error MESSAGE_TAIL ARGS...
expect_scan_error() {
    local tail=$1
    shift
    run "$@"
    expect_eq "fatal message of $*" "Error scanning for audio files: $tail" "$(fatal_message)"
    expect_eq "stdout of $*" "" "$OUT"
    expect_status 1 "$*"
}

mkdir music
touch music/a.mp3 notes.txt
ln -s nowhere dangling
expect_scan_error "lstat nosuch: no such file or directory" -input nosuch
expect_scan_error "lstat nosuch/: no such file or directory" -input nosuch/ -recursive=false
expect_scan_error "lstat : no such file or directory" -input ""
expect_scan_error "lstat notes.txt/: not a directory" -input notes.txt/
expect_scan_error "lstat dangling/: no such file or directory" -dry-run -input dangling/

# The header is written before the scan; the fatal line still goes alone to stderr.
run -verbose -input nosuch
expect_eq "fatal message after the header" "Error scanning for audio files: lstat nosuch: no such file or directory" \
    "$(fatal_message)"
expect_eq "stdout before a scan error" "$(printf '%s\n' "kalvon - Audio to Opus Converter" "Input Directory: nosuch" \
    "Output Directory: ." "Bitrate: 144 kbps" "Compression: 0" "Recursive: true" "Threads: 4" "Dry Run: false")"$'\n\n' \
    "$OUT"
expect_status 1 "scan error after the header"

# Deeper than the system's limit for one path: the walk reports the first path it cannot examine.
long=$(printf 'd%.0s' {1..250})
deep=deep
for _ in {1..17}; do deep+=/$long; done
mkdir deep
(
    cd deep || exit 1
    for _ in {1..17}; do mkdir "$long" && cd "$long" || exit 1; done
) || fail "could not build the deep tree"
expect_scan_error "lstat $deep: file name too long" -input deep
dots=$(printf './%.0s' {1..2100})x.mp3
expect_scan_error "lstat $dots: file name too long" -input "$dots"

finish
