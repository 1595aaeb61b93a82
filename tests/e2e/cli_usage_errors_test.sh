#!/usr/bin/env bash
# A malformed command line: one message line and the usage listing on stderr, named after
# the program path as it was invoked, nothing on stdout, status 2, and nothing scanned.
source "$E2E_DIR/lib.sh"

# usage_listing PROGRAM
usage_listing() {
    printf 'Usage of %s:\n' "$1"
    cat <<'LISTING'
  -bitrate int
    	Target bitrate in kbps (VBR mode) (default 144)
  -channels int
    	Number of channels (1=mono, 2=stereo) (default 2)
  -compression int
    	Compression level (0=fastest, 10=slowest)
  -copy string
    	Copy files with these extensions as they are (e.g. opus,mp3)
  -delete
    	Delete original files after conversion
  -dry-run
    	Show what would be converted without actually converting
  -exclude string
    	Leave out paths that match this pattern (repeatable)
  -format string
    	Output format (opus, ogg) (default "opus")
  -gain
    	Measure each file's loudness and write R128_TRACK_GAIN
  -h	Show help message
  -help
    	Show help message
  -input string
    	Input directory to scan for audio files (default ".")
  -keep-tree
    	Keep the input's subdirectories under the output directory
  -output string
    	Output directory for converted files (default ".")
  -prune
    	Remove targets whose original is gone
  -recursive
    	Scan subdirectories recursively (default true)
  -report string
    	Write one JSON line per file to this file
  -samplerate int
    	Sample rate for output (default 48000)
  -shard string
    	Convert only share K of N of the files (K/N)
  -threads int
    	Number of concurrent conversion threads (default 4)
  -update
    	Skip files whose target is up to date
  -verbose
    	Enable verbose output
  -version
    	Show the version and exit
LISTING
}

# A tree that a run which got past the parser would scan and convert.
mkdir music
touch music/a.mp3
use_fake_ffmpeg

# expect_usage_error MESSAGE ARGS...: with the binary invoked as $KALVON.
expect_usage_error() {
    local message=$1
    shift
    run "$@"
    expect_eq "stderr of $(printf '%q ' "$@")" "$message"$'\n'"$(usage_listing "$KALVON")"$'\n' "$ERR"
    expect_eq "stdout of $(printf '%q ' "$@")" "" "$OUT"
    expect_status 2 "$(printf '%q ' "$@")"
}

expect_usage_error "flag provided but not defined: -bogus" -bogus
expect_usage_error "flag provided but not defined: -bogus" -input music -bogus
expect_usage_error "flag provided but not defined: -bogus" -h -bogus
expect_usage_error "flag provided but not defined: -bogus" -bogus -h
expect_usage_error "flag provided but not defined: -colour" --colour=red
expect_usage_error "flag provided but not defined: -Verbose" -Verbose
expect_usage_error "flag provided but not defined: -dry_run" -dry_run
expect_usage_error 'invalid boolean value "yes" for -verbose: parse error' -verbose=yes
expect_usage_error 'invalid boolean value "" for -delete: parse error' --delete=
expect_usage_error 'invalid boolean value "true " for -recursive: parse error' "-recursive=true "
expect_usage_error 'invalid value "" for flag -threads: parse error' -threads=
expect_usage_error 'invalid value "99999999999999999999" for flag -threads: value out of range' \
    -threads 99999999999999999999
expect_usage_error 'invalid value "-9223372036854775809" for flag -bitrate: value out of range' \
    -bitrate -9223372036854775809
expect_usage_error 'invalid value "99999999999999999999x" for flag -threads: parse error' \
    -threads 99999999999999999999x
expect_usage_error 'invalid value "0128" for flag -compression: parse error' -compression 0128
expect_usage_error 'invalid value " 8" for flag -threads: parse error' "-threads= 8"
expect_usage_error 'invalid value "1__000" for flag -samplerate: parse error' -samplerate 1__000
expect_usage_error 'invalid value "-verbose" for flag -channels: parse error' -channels -verbose
expect_usage_error "flag needs an argument: -input" -input
expect_usage_error "flag needs an argument: -threads" -dry-run --threads
expect_usage_error "bad flag syntax: ---x" ---x
expect_usage_error "bad flag syntax: -=x" -=x
expect_usage_error "bad flag syntax: --=x" --=x
for share in 0/3 4/3 1/0 3 1/3/3 +1/3 " 1/3" 1/99999999999 ""; do
    expect_usage_error "invalid value \"$share\" for flag -shard: want K/N with 1 <= K <= N" -shard "$share"
done
expect_usage_error "invalid value \"0/1\" for flag -shard: want K/N with 1 <= K <= N" -h -shard=0/1
expect_usage_error "unexpected argument: 3" -version -shard 2/3 3
expect_usage_error "-copy needs -keep-tree" -input music -output out -copy opus,mp3
expect_usage_error "-prune needs an -output directory" -prune
expect_usage_error "-prune needs an -output directory" -prune -output . -dry-run
# Words the options leave over, also after "--"; the help switch does not win over them.
expect_usage_error "unexpected argument: $HOME/Music" -delete ~/Music
expect_usage_error "unexpected argument: false" -recursive false -dry-run
expect_usage_error "unexpected argument: music" -dry-run music
expect_usage_error "unexpected argument: -" -dry-run - -recursive=false
expect_usage_error "unexpected argument: -recursive=false" -dry-run -- -recursive=false
expect_usage_error "unexpected argument: extra-argument" -h extra-argument -bogus
expect_usage_error "unexpected argument: -h" -- -h
expect_usage_error "unexpected argument: a  b" -dry-run "a  b"
expect_usage_error 'invalid value "\x01\x7f\xff" for flag -threads: parse error' -threads $'\x01\x7f\xff'
# An e-acute stands as it is; a zero-width space does not print.
expect_usage_error $'invalid boolean value "say \\"hi\\"\\\\\\t\xc3\xa9\\u200b" for -verbose: parse error' \
    -verbose=$'say "hi"\\\t\xc3\xa9\xe2\x80\x8b'

[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "the encoder ran after a malformed command line"
[ -e music/a.opus ] && fail "a target was written after a malformed command line"

# The listing names the program as invoked: a relative path, and a bare name found on PATH.
relative=$(realpath --relative-to=. "$KALVON")
mkdir bin
ln -s "$KALVON" bin/kalvon
for program in "$relative" kalvon; do
    PATH="$SCRATCH/bin:$PATH" KALVON=$program run -bogus
    expect_eq "stderr invoked as $program" \
        "flag provided but not defined: -bogus"$'\n'"$(usage_listing "$program")"$'\n' "$ERR"
    expect_eq "stdout invoked as $program" "" "$OUT"
    expect_status 2 "invoked as $program"
done

finish
