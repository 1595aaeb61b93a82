#!/usr/bin/env bash
# An original goes only after its target is on stable storage: with -delete the target and
# its directory are synced first, after y the target's file system.
source "$E2E_DIR/lib.sh"
need strace
strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
use_fake_ffmpeg
# LeakSanitizer cannot run under a tracer; the sanitizer builds run this test too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# first_line PATTERN: the number of the first line of the trace that matches, or 0.
first_line() {
    grep -n -m1 -E "$1" trace | cut -d: -f1 || echo 0
}

# expect_synced_before NAME SYNC_PATTERN: each original's removal comes after its sync. In the
# pattern NAME stands for the original's name without extension, INODE for its target's inode.
expect_synced_before() {
    local name
    for name in a b; do
        local synced removed pattern=${2//NAME/$name}
        synced=$(first_line "${pattern//INODE/$(stat -c %i "music/$name.opus")}")
        removed=$(first_line "unlink(at)?\(.*\"music/$name\.wav\"")
        [ "$removed" -gt 0 ] || fail "$1: music/$name.wav not removed"
        [ "${synced:-0}" -gt 0 ] && [ "$synced" -lt "$removed" ] ||
            fail "$1: music/$name.wav removed (trace line $removed) before its sync (line ${synced:-none})"
    done
}

case_dir delete music/a.wav music/b.wav
strace -f -y -qq -e trace=fsync,syncfs,unlink,unlinkat -o trace "$KALVON" -input music -delete -threads 1 \
    </dev/null >/dev/null 2>&1 || fail "-delete run failed"
# The temporary is synced through the descriptor it was made with: unnamed, where the file
# system has unnamed files.
expect_synced_before "-delete, the target" \
    "fsync\([0-9]+<[^>]*/music/(\.NAME\.kalvon-[0-9]+-[0-9]+\.opus|#INODE)>"
expect_synced_before "-delete, its directory" "fsync\([0-9]+<[^>]*/music>\)"

case_dir answer music/a.wav music/b.wav
strace -f -y -qq -e trace=fsync,syncfs,unlink,unlinkat -o trace "$KALVON" -input music -threads 1 \
    < <(echo y) >/dev/null 2>&1 || fail "run answered y failed"
expect_synced_before "answered y" "syncfs\([0-9]+<[^>]*/music/[ab]\.opus>\)"
finish
