#!/usr/bin/env bash
# What a run writes before any file is touched: the verbose header with the options in
# force, then the count line, or "No audio files found" for a tree without audio.
source "$E2E_DIR/lib.sh"

# header INPUT OUTPUT BITRATE COMPRESSION RECURSIVE THREADS DRYRUN: sets HEADER, which ends
# in an empty line.
header() {
    printf -v HEADER '%s\n' "kalvon - Audio to Opus Converter" "Input Directory: $1" "Output Directory: $2" \
        "Bitrate: $3 kbps" "Compression: $4" "Recursive: $5" "Threads: $6" "Dry Run: $7" ""
}

mkdir -p empty/sub music/sub
touch empty/notes.txt empty/sub/cover.jpg music/a.mp3 music/sub/b.wav
use_fake_ffmpeg

# expect_output EXPECTED_STDOUT ARGS...: a run that ends with status 0 and nothing on stderr.
expect_output() {
    local expected=$1
    shift
    run "$@"
    expect_eq "stdout of $*" "$expected" "$OUT"
    expect_eq "stderr of $*" "" "$ERR"
    expect_status 0 "$*"
}

# The defaults, from inside a tree without audio files.
cd empty || exit 1
header . . 144 0 true 4 false
expect_output "$HEADER"$'No audio files found\n' -verbose
cd .. || exit 1

# Changed options; sample rate, channels and format have no line of their own.
header music out -5 10 false 8 true
expect_output "$HEADER"$'Found 1 audio files\nDry run - would convert the following files:\n  music/a.mp3 -> out/a.ogg\n' \
    -verbose -input music -output out -bitrate -5 -compression 0x_a -recursive=false -threads 010 \
    -dry-run -samplerate 24000 -channels 1 -format ogg

# No audio: nothing else is written, and the output directory is not created.
expect_output $'No audio files found\n' -input empty -output newout
header empty newout 144 0 true 4 false
expect_output "$HEADER"$'No audio files found\n' -verbose -input empty -output newout
[ -e newout ] && fail "a run without audio files created the output directory"

# A real conversion starts with the header only when verbose, then the count line.
run -input music -output converted
expect_eq "first line of a run" "Found 2 audio files" "${OUT%%$'\n'*}"
expect_status 0 "a run"
rm -rf converted
run -verbose -input music -output converted
header music converted 144 0 true 4 false
start=$HEADER$'Found 2 audio files\n'
expect_eq "start of a verbose run" "$start" "${OUT:0:${#start}}"
expect_status 0 "a verbose run"

finish
