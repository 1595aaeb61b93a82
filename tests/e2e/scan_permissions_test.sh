#!/usr/bin/env bash
# Directories the user may not read: one anywhere in the tree fails the whole scan, run as
# an unprivileged user; a scan that stays out of it does not fail.
source "$E2E_DIR/lib.sh"

mkdir -p music/private music/zz-private lib/x/y/locked half/noexec
touch music/a.mp3 music/private/secret.mp3 music/z.mp3 lib/x/y/locked/b.mp3 lib/x/y/c.mp3 half/noexec/d.mp3
chmod 000 music/private music/zz-private lib/x/y/locked
chmod 444 half/noexec

# expect_dropped_scan_error MESSAGE_TAIL ARGS...
expect_dropped_scan_error() {
    local tail=$1
    shift
    run_unprivileged "$@"
    expect_eq "fatal message of $*" "Error scanning for audio files: $tail" "$(fatal_message)"
    expect_eq "stdout of $*" "" "$OUT"
    expect_status 1 "$*"
}

# The first failure in walk order is the one reported, whatever was found before it.
expect_dropped_scan_error "open music/private: permission denied" -dry-run -input music
expect_dropped_scan_error "open lib/x/y/locked: permission denied" -dry-run -input lib
# An unreadable root is opened, and fails, with or without recursion.
expect_dropped_scan_error "open music/private: permission denied" -dry-run -input music/private
expect_dropped_scan_error "open music/private: permission denied" -dry-run -recursive=false -input music/private
# Names can be read without search permission, but the entries cannot be examined.
expect_dropped_scan_error "lstat half/noexec/d.mp3: permission denied" -dry-run -input half

# Without recursion the unreadable directories are never opened.
run_unprivileged -dry-run -input music -recursive=false
expect_eq "stdout of a flat scan beside unreadable directories" \
    $'Found 2 audio files\nDry run - would convert the following files:\n  music/a.mp3 -> music/a.opus\n  music/z.mp3 -> music/z.opus\n' \
    "$OUT"
expect_eq "stderr of a flat scan beside unreadable directories" "" "$ERR"
expect_status 0 "a flat scan beside unreadable directories"

finish
