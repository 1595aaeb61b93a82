#!/usr/bin/env bash
# Gains that Opus players read: ReplayGain from FLAC and MP3 becomes R128_TRACK_GAIN and
# R128_ALBUM_GAIN with no REPLAYGAIN_* comment left and the header's output gain at 0; -gain
# measures the loudness in the encode itself, as ffmpeg's own ebur128 filter measures it alone,
# and writes none for silence.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe jq
mkdir in
tone() { ffmpeg -nostdin -v error -f lavfi -i "$1" "${@:2}"; }
replaygain=(-metadata "REPLAYGAIN_TRACK_GAIN=-7.50 dB" -metadata "replaygain_album_gain=-6.3 dB"
    -metadata REPLAYGAIN_TRACK_PEAK=0.98 -metadata REPLAYGAIN_ALBUM_PEAK=1.0)
tone sine=duration=2 "${replaygain[@]}" in/flac.flac &&
    tone sine=duration=2 -metadata REPLAYGAIN_TRACK_GAIN=-7.5 -metadata REPLAYGAIN_TRACK_PEAK=0.9 in/mp3.mp3 &&
    tone sine=duration=2 -metadata title=Plain in/plain.flac &&
    tone "sine=frequency=997:sample_rate=48000:duration=6,volume=-9dB" -ac 2 "${replaygain[@]}" in/known.flac &&
    tone anullsrc=sample_rate=48000:duration=3 in/silence.flac || fail "making the inputs"

# gains FILE: the target's gain comments and any ReplayGain ones, sorted.
gains() {
    ffprobe -v error -show_entries stream_tags -of default=noprint_wrappers=1 "$1" | grep -i -e r128 -e replaygain |
        sort
}
# output_gain FILE: the identification header's output gain, a little-endian 16-bit number.
output_gain() {
    od -A n -t d2 -j 44 -N 2 "$1" | tr -d ' '
}

run -input in -output out -report plain.jsonl
expect_status 0 "without -gain: $ERR"
expect_eq "FLAC's ReplayGain" $'TAG:R128_ALBUM_GAIN=-2893\nTAG:R128_TRACK_GAIN=-3200' "$(gains out/flac.opus)"
expect_eq "MP3's ReplayGain" "TAG:R128_TRACK_GAIN=-3200" "$(gains out/mp3.opus)"
expect_eq "no gain without ReplayGain" "" "$(gains out/plain.opus)"
for name in flac mp3 plain; do
    expect_eq "output gain of $name" 0 "$(output_gain "out/$name.opus")"
done
expect_eq "no loudness reported without -gain" "" "$(jq -r 'select(.loudness) | .input' plain.jsonl)"

run -input in -output measured -gain -report measured.jsonl
expect_status 0 "-gain: $ERR"
# What ffmpeg's own filter measures of the input alone.
lufs=$(ffmpeg -nostdin -i in/known.flac -af ebur128=framelog=verbose -f null - 2>&1 |
    sed -n 's/^ *I: *\(-\{0,1\}[0-9.]*\) LUFS$/\1/p' | tail -n 1)
[ -n "$lufs" ] || fail "ffmpeg measured no loudness of the sine"
track=$(gains measured/known.opus | sed -n 's/^TAG:R128_TRACK_GAIN=//p')
# Within 0.1 dB, 25.6 steps of 1/256 dB, of what that loudness asks for.
awk -v lufs="$lufs" -v track="${track:-none}" 'BEGIN {
    wanted = 256 * (-23 - lufs); d = track - wanted; exit !(track != "none" && d <= 25.6 && d >= -25.6) }' ||
    fail "R128_TRACK_GAIN of the sine is ${track:-none}, ffmpeg measures $lufs LUFS"
expect_eq "the album gain still converted" "TAG:R128_ALBUM_GAIN=-2893" "$(gains measured/known.opus | grep ALBUM)"
expect_eq "no gain for silence" "" "$(gains measured/silence.opus)"
expect_eq "loudness reported" "$lufs" "$(jq -r 'select(.input == "in/known.flac") | .loudness' measured.jsonl)"
expect_eq "no loudness for silence" "null" "$(jq -r 'select(.input == "in/silence.flac") | .loudness' measured.jsonl)"
expect_eq "measured gain of a plain tone" 1 "$(gains measured/plain.opus | grep -c '^TAG:R128_TRACK_GAIN=-[0-9]*$')"
finish
