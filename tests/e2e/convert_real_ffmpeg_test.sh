#!/usr/bin/env bash
# The real ffmpeg converts every accepted format, with the options that change its arguments;
# ffprobe checks what it wrote.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

# One second of tone in each format, stereo unless named mono, and an mp3 with a cover picture.
mkdir in
(
    cd in || exit 1
    stereo=(-ac 2)
    ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 \
        "${stereo[@]}" a.wav "${stereo[@]}" -c:a flac b.flac "${stereo[@]}" -c:a libmp3lame c.mp3 \
        "${stereo[@]}" -c:a libvorbis d.ogg "${stereo[@]}" -c:a aac e.m4a "${stereo[@]}" -c:a aac f.aac \
        "${stereo[@]}" -c:a wmav2 g.wma -ac 1 -c:a flac mono.flac "${stereo[@]}" -c:a libmp3lame ./intro:outro.mp3 &&
        ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -f lavfi -i color=c=red:s=64x64:d=1 \
            -map 0 -map 1 -c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v attached_pic cover.mp3
) || fail "making the inputs"
names=(a.wav b.flac c.mp3 d.ogg e.m4a f.aac g.wma mono.flac cover.mp3 intro:outro.mp3)

# What a file holds, as sorted key=value lines: its duration, stream count, each stream's
# codec and channels, and the container.
contents() {
    ffprobe -v error -show_entries stream=codec_name,channels:format=format_name,nb_streams,duration \
        -of default=noprint_wrappers=1 "./$1" | sort
}

declare -A input_duration
for name in "${names[@]}"; do
    input_duration[$name]=$(contents "in/$name" | sed -n 's/^duration=//p')
done

# expect_targets RUN EXTENSION CHANNELS: each input's target in RUN/ is Opus audio in Ogg, with
# CHANNELS channels, beside nothing but the cover picture of cover.mp3, and lasts as long as its
# input (within a tenth of a second).
expect_targets() {
    local name target found got wanted picture streams
    for name in "${names[@]}"; do
        target=$1/${name%.*}.$2
        [ -f "$target" ] || {
            fail "$target not written"
            continue
        }
        found=$(contents "$target")
        picture='' streams=1
        [ "$name" != cover.mp3 ] || picture=codec_name=mjpeg$'\n' streams=2
        expect_eq "$target" "channels=$3"$'\n'"${picture}codec_name=opus"$'\n'"format_name=ogg"$'\n'"nb_streams=$streams" \
            "$(grep -v '^duration=' <<<"$found")"
        got=$(sed -n 's/^duration=//p' <<<"$found")
        wanted=${input_duration[$name]}
        awk -v got="$got" -v wanted="$wanted" 'BEGIN { d = got - wanted; exit !(got != "" && d < 0.1 && d > -0.1) }' ||
            fail "$target lasts ${got}s, its input ${wanted}s"
    done
}

run -input in -output opus -threads 4
expect_status 0 "opus: $ERR"
expect_targets opus opus 2

run -input in -output ogg -threads 4 -format ogg
expect_status 0 "ogg: $ERR"
expect_targets ogg ogg 2

run -input in -output mono -threads 4 -channels 1 -samplerate 24000
expect_status 0 "mono at 24 kHz: $ERR"
expect_targets mono opus 1

# Beside the input, where the name's colon begins the path.
mkdir beside && cp in/intro:outro.mp3 beside/
cd beside && run -threads 4
expect_status 0 "beside the input: $ERR"
cd "$SCRATCH" || exit 1
names=(intro:outro.mp3)
expect_targets beside opus 2

finish
