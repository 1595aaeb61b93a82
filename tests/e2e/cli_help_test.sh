#!/usr/bin/env bash
# The help screen: every way of asking for it prints exactly the screen and ends with 0,
# before any scan; a help switch set back to false runs normally.
source "$E2E_DIR/lib.sh"

HELP=$(cat <<'SCREEN'
kalvon - Audio to Opus Converter

USAGE:
  kalvon [OPTIONS]

OPTIONS:
  -input string
        Input directory to scan for audio files (default: ".")
  -output string
        Output directory for converted files (default: ".")
  -bitrate int
        Target bitrate in kbps, VBR mode (default: 144)
  -samplerate int
        Sample rate for output (default: 48000)
  -channels int
        Number of channels 1=mono, 2=stereo (default: 2)
  -recursive
        Scan subdirectories recursively (default: true)
  -delete
        Delete original files after conversion (default: false)
  -threads int
        Number of concurrent conversion threads (default: 4)
  -verbose
        Enable verbose output (default: false)
  -dry-run
        Show what would be converted without actually converting (default: false)
  -format string
        Output format: opus, ogg (default: "opus")
  -compression int
        Compression level 0=fastest, 10=slowest (default: 0)
  -keep-tree
        Keep the input's subdirectories under -output (default: false)
  -update
        Skip files whose own target is whole and made from the file as it is (default: false)
  -shard string
        Convert only share K of N of the files, e.g. 2/8 (default: all)
  -report string
        Write one JSON line per file to this file (default: none)
  -exclude string
        Leave out paths that match this pattern; repeatable (default: none)
  -copy string
        Copy files with these extensions as they are, e.g. opus,mp3 (default: none)
  -gain
        Measure each file's loudness and write R128_TRACK_GAIN (default: false)
  -prune
        Remove targets in -output whose original is gone (default: false)
  -version
        Show the version and exit
  -help, -h
        Show this help message

SUPPORTED FORMATS:
  Input: MP3, WAV, FLAC, OGG, M4A, AAC, WMA
  Output: Opus, OGG

EXAMPLES:
  kalvon                                    # Convert all audio files in current directory
  kalvon -input ./music -output ./converted # Convert files from ./music to ./converted
  kalvon -bitrate 192 -compression 10       # High quality, slow compression
  kalvon -dry-run                           # Preview what would be converted
  kalvon -threads 8 -delete                 # Fast conversion with 8 threads, delete originals
SCREEN
)
HELP+=$'\n'

mkdir music
touch music/a.mp3
use_fake_ffmpeg

expect_help() {
    run "$@"
    expect_eq "stdout of $*" "$HELP" "$OUT"
    expect_eq "stderr of $*" "" "$ERR"
    expect_status 0 "$*"
}

expect_help -h
expect_help -help
expect_help --help
expect_help --h
expect_help -h=true
expect_help -threads 8 -h
# The switch wins over everything else on a valid line: no header, no scan, no conversion.
expect_help -input nosuch -h
expect_help -verbose -input music -help
expect_help -h -input music
expect_help -help=false -h
expect_help -h --
expect_help -version -h
expect_help -help -version

[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "the encoder ran while help was asked for"
[ -e music/a.opus ] && fail "a target was written while help was asked for"

# Help switched off again, or not reached by the parser: the run goes on to the scan.
for args in "-help=false" "-help -h=false" "-h=0 -help=F"; do
    # shellcheck disable=SC2086
    run -dry-run -input music $args
    expect_eq "stdout of $args" $'Found 1 audio files\nDry run - would convert the following files:\n  music/a.mp3 -> music/a.opus\n' "$OUT"
    expect_eq "stderr of $args" "" "$ERR"
    expect_status 0 "$args"
done

finish
