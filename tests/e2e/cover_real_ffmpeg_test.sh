#!/usr/bin/env bash
# The real ffmpeg and ffprobe: an input's cover picture, its own or an image beside it, arrives
# in the .opus and .ogg targets as their attached picture, byte for byte, and the targets decode
# without a complaint.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

mkdir -p in/beside
(
    cd in || exit 1
    ffmpeg -v error -f lavfi -i color=red:s=64x48 -frames:v 1 red.jpg &&
        ffmpeg -v error -f lavfi -i color=blue:s=40x30 -frames:v 1 beside/folder.jpg &&
        for target in a.mp3 b.flac c.m4a; do
            ffmpeg -v error -f lavfi -i sine=duration=1 -i red.jpg -map 0 -map 1 -c:v copy \
                -disposition:v attached_pic "$target" || exit 1
        done &&
        ffmpeg -v error -f lavfi -i sine=duration=1 beside/plain.flac
) || fail "making the inputs"
mv in/red.jpg red.jpg

# expect_cover TARGET IMAGE WIDTH HEIGHT: TARGET's one picture stream is IMAGE, WIDTH x HEIGHT.
expect_cover() {
    local shown
    shown=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height:stream_disposition=attached_pic \
        -of csv=p=0 "$1")
    expect_eq "$1 picture" "mjpeg,$3,$4,1" "$shown"
    rm -f picture.jpg
    ffmpeg -v error -i "$1" -map 0:v -c copy -f image2 picture.jpg && cmp -s picture.jpg "$2" ||
        fail "$1 does not hold $2 as it is"
    expect_eq "$1 decodes cleanly" "" "$(ffmpeg -v error -i "$1" -f null - 2>&1)"
}

for format in opus ogg; do
    run -input in -output "$format" -format "$format" -threads 4
    expect_status 0 "$format: $ERR"
    for name in a b c; do
        expect_cover "$format/$name.$format" red.jpg 64 48
    done
    expect_cover "$format/plain.$format" in/beside/folder.jpg 40 30
done

# A picture that is neither JPEG nor PNG is left out, the conversion goes on, and the report
# says why.
mkdir bmp && (cd bmp && ffmpeg -v error -f lavfi -i color=red:s=16x16 -frames:v 1 c.bmp &&
    ffmpeg -v error -f lavfi -i sine=duration=1 -i c.bmp -map 0 -map 1 -c:v copy -disposition:v attached_pic a.flac) ||
    fail "making bmp/a.flac"
run -input bmp -output bmp-out -report report.jsonl
expect_status 0 "a BMP cover: $ERR"
expect_eq "a BMP cover is not embedded" "" "$(ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 bmp-out/a.opus)"
grep -q '"cover_left_out": "the embedded picture is neither JPEG nor PNG"' report.jsonl ||
    fail "the report does not say why the cover was left out: $(cat report.jsonl)"

finish
