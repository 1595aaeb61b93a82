#!/usr/bin/env bash
# -version: "kalvon VERSION" with the version the build was configured with, status 0, after
# the whole command line has parsed and before any scan.
source "$E2E_DIR/lib.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$(dirname "$KALVON")/CMakeCache.txt")
[ -n "$version" ] || { fail "no project version in the build's CMakeCache.txt"; finish; }

mkdir music
touch music/a.mp3
use_fake_ffmpeg

for args in "-version" "--version" "-version=true" "-input music -version -threads 8" "-version -input nosuch"; do
    # shellcheck disable=SC2086
    run $args
    expect_eq "stdout of $args" "kalvon $version"$'\n' "$OUT"
    expect_eq "stderr of $args" "" "$ERR"
    expect_status 0 "$args"
done
[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "the encoder ran while the version was asked for"

# Switched off again, the run goes on.
run -version -version=false -dry-run -input music
expect_eq "stdout of -version=false" $'Found 1 audio files\nDry run - would convert the following files:\n  music/a.mp3 -> music/a.opus\n' "$OUT"
expect_status 0 "-version=false"

finish
