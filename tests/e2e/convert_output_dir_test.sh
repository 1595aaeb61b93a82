#!/usr/bin/env bash
# The output directory: made with its parents before any conversion, or the run ends at once.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

mkdir music locked real
printf 'audio' >music/a.mp3
printf 'x' >file
ln -s real linked

# expect_mkdir_failure NAME REASON: the run ended before any encoder with this mkdir failure.
expect_mkdir_failure() {
    expect_status 1 "$1"
    expect_eq "$1: fatal line" "Error converting files: failed to create output directory: $2" "$(fatal_message)"
    expect_eq "$1: output" $'Found 1 audio files\n' "$OUT"
    [ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "$1: the encoder ran"
}

run -input music -output file
expect_mkdir_failure "a file" "mkdir file: not a directory"
run -input music -output file/sub/deeper
expect_mkdir_failure "below a file" "mkdir file: not a directory"
run -input music -output ""
expect_mkdir_failure "empty" "mkdir : no such file or directory"

chmod 555 locked
run_unprivileged -input music -output locked/new/deeper
expect_mkdir_failure "not permitted" "mkdir locked/new: permission denied"

# rwxr-xr-x before the file-creation mask, for every directory made.
saved_mask=$(umask)
for mask in 000 027; do
    umask "$mask"
    run -input music -output "new$mask/a/b"
    expect_status 0 "umask $mask"
done
umask "$saved_mask"
expect_eq "modes under umask 000" "755 755 755" "$(stat -c %a new000 new000/a new000/a/b | paste -sd " ")"
expect_eq "modes under umask 027" "750 750 750" "$(stat -c %a new027 new027/a new027/a/b | paste -sd " ")"
[ -f new000/a/b/a.opus ] || fail "new000/a/b/a.opus not written"

run -input music -output linked
expect_status 0 "a link to a directory"
[ -f real/a.opus ] || fail "real/a.opus not written through the link"

finish
