#!/usr/bin/env bash
# Builds a small music library for the conversion benchmark with ffmpeg's lavfi sources:
# 37 stereo files of 5 to 45 seconds in all seven input formats (some extensions in
# capitals) in artist/album directories, and three 60-second files in the directory that
# comes last in walk order. Tones with a little noise, so the encoders have real work to do.
# Every file has a cover picture of 800x800 (about 50 KB): its own where the format holds
# one (an attached picture in mp3, m4a and FLAC, a METADATA_BLOCK_PICTURE comment in Ogg),
# else a cover.jpg in its directory. File names are unique across the library, so all
# targets can go flat into one output directory.
#
#   bench/make_corpus.sh DIR
set -eu

dir=${1:?usage: make_corpus.sh DIR}
mkdir -p "$dir"
ffmpeg -loglevel error -y -f lavfi -i "testsrc=s=800x800:d=1" -frames:v 1 -q:v 2 "$dir/cover.jpg"

# be32 N: N as four bytes, most significant first.
be32() {
    printf "$(printf '\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"
}
# The cover as a FLAC picture block in base64: front cover, MIME type, no description,
# 800x800 at 24 bits, no palette, the data.
picture_comment=METADATA_BLOCK_PICTURE=$({
    be32 3 && be32 10 && printf image/jpeg && be32 0 && be32 800 && be32 800 && be32 24 && be32 0 &&
        be32 "$(stat -c %s "$dir/cover.jpg")" && cat "$dir/cover.jpg"
} | base64 -w 0)

# Encoder arguments and extension of each input format.
formats=(
    "mp3|-c:a libmp3lame -b:a 192k"
    "wav|-c:a pcm_s16le"
    "FLAC|-c:a flac"
    "ogg|-c:a libvorbis -q:a 5"
    "m4a|-c:a aac -b:a 192k"
    "aac|-c:a aac -b:a 128k"
    "wma|-c:a wmav2 -b:a 128k"
    "MP3|-c:a libmp3lame -b:a 320k"
    "flac|-c:a flac"
)

# make_file PATH SECONDS FORMAT_INDEX SEED: one file with its cover.
make_file() {
    local path=$1 seconds=$2 format=${formats[$3]} seed=$4
    local ext=${format%%|*} codec=${format#*|} left=$((220 + 37 * seed)) right=$((330 + 23 * seed))
    local source="aevalsrc=0.3*sin(2*PI*$left*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*$right*t)+0.05*(random(1)-0.5)"
    local cover=()
    mkdir -p "$(dirname "$path")"
    case $ext in
    mp3 | MP3 | m4a | flac | FLAC) cover=(-i "$dir/cover.jpg" -map 0:a -map 1:v -c:v copy -disposition:v attached_pic) ;;
    ogg) cover=(-metadata "$picture_comment") ;;
    *) cp "$dir/cover.jpg" "$(dirname "$path")/cover.jpg" ;;
    esac
    # shellcheck disable=SC2086 # the codec arguments are meant to split
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "$source:s=44100:d=$seconds" "${cover[@]}" $codec "$path.$ext"
}

n=0
for artist in "Anna Vale" "Bright Orchard" "Common Tides" "Delta Nine"; do
    for album in "First Light" "Second Wind" "Late Hours"; do
        for track in 1 2 3 4; do
            [ $n -lt 37 ] || break
            make_file "$dir/$artist/$album/$(printf '%02d' "$track") Song $n" $((5 + n * 13 % 41)) $((n % 9)) $n
            n=$((n + 1))
        done
    done
done
long_formats=(2 1 7)
for long in 1 2 3; do
    make_file "$dir/Various Artists/Long Mixes/Mix $long" 60 "${long_formats[long - 1]}" $((n + long))
done
rm "$dir/cover.jpg"
