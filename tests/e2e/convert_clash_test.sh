#!/usr/bin/env bash
# No conversion may write over an input or over another file's target: such files fail
# before the encoder runs, and even with -delete their originals stay.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# expect_refused NAME FAILURES CALLS: the run failed with exactly FAILURES after CALLS encoder runs.
expect_refused() {
    expect_status 1 "$1"
    expect_eq "$1: fatal line" "Error converting files: conversion errors: [$2]" "$(fatal_message)"
    expect_eq "$1: encoder calls" "$3" "$(ls "$FAKE_FFMPEG_DIR/calls" 2>/dev/null | wc -l)"
}

expect_content() {
    expect_eq "content of $1" "$2" "$(encoded_from "$1" || cat "$1")"
}

expect_target() {
    expect_eq "target $1" "$2" "$(encoded_from "$1")"
}

case_dir side-by-side a.mp3 a.wav
run -delete -threads 1
expect_refused "same name beside each other" "failed to convert a.wav: target a.opus is also the target of a.mp3" 1
expect_eq "refusals count as failures" $'100.0% | OK: 1 | Fail: 1 | ETA: 0s | a.wav          \n' "${OUT##*\] }"
expect_target a.opus "encoded a.mp3"
expect_content a.wav a.wav
[ -e a.mp3 ] && fail "a.mp3 was converted, yet kept with -delete"

# Verbose, a refused file has its line like every other, before its failure.
case_dir side-by-side-verbose a.mp3 a.wav
run -verbose -threads 1
expect_eq "verbose lines" "Converting: a.mp3 -> a.opus
Converting: a.wav -> a.opus" "$(grep '^Converting: ' <<<"$OUT")"

case_dir own-target x.ogg y.OGG
run -delete -format ogg
expect_refused "an ogg is its own target" "failed to convert x.ogg: target x.ogg would overwrite input x.ogg" 1
expect_content x.ogg x.ogg
expect_target y.ogg "encoded y.OGG"

case_dir flat-output d1/s.mp3 d2/s.flac d3/t.wav
run -delete -output out
expect_refused "same name in two directories" "failed to convert d2/s.flac: target out/s.opus is also the target of d1/s.mp3" 2
expect_content d2/s.flac d2/s.flac
expect_target out/s.opus "encoded d1/s.mp3"

# The input's own directory under another spelling.
case_dir absolute-output music/x.ogg
run -delete -format ogg -input music -output "$PWD/music"
expect_refused "absolute output naming the input's directory" \
    "failed to convert music/x.ogg: target $PWD/music/x.ogg would overwrite input music/x.ogg" 0
expect_content music/x.ogg music/x.ogg

case_dir linked-target music/x.mp3 music/y.wav
ln -s x.mp3 music/x.opus
ln music/y.wav music/y.opus
run -delete -input music -threads 1
expect_refused "targets that are links to inputs" \
    "failed to convert music/x.mp3: target music/x.opus would overwrite input music/x.mp3 failed to convert music/y.wav: target music/y.opus would overwrite input music/y.wav" 0
expect_content music/x.mp3 music/x.mp3
expect_content music/y.wav music/y.wav

# Two targets that are one file through a link: one encoder, the later file refused. The whole
# target takes the name the encoder was given, in place of the link; the file it reached stays.
for link in "symbolic to an existing target" "symbolic to a missing target" "hard"; do
    case_dir "${link// /-}" music/a.wav music/b.wav
    case $link in
    hard) echo old >music/b.opus && ln music/b.opus music/a.opus ;;
    *existing*) echo old >music/b.opus && ln -s b.opus music/a.opus ;;
    *) ln -s b.opus music/a.opus ;;
    esac
    run -delete -input music -threads 1
    expect_refused "$link link" "failed to convert music/b.wav: target music/b.opus is also the target of music/a.wav" 1
    expect_target music/a.opus "encoded music/a.wav"
    [ "$link" = "symbolic to a missing target" ] || expect_content music/b.opus old
    expect_content music/b.wav music/b.wav
done

finish
