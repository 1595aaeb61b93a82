#!/usr/bin/env bash
# The real ffmpeg carries the tags of every input format into the Opus target as Vorbis
# comments; what its mapping loses or garbles is asserted as it really is (see the README).
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe python3

tags=(-metadata title=T -metadata artist=Ar -metadata album=Al -metadata album_artist=AA -metadata track=3/12
    -metadata disc=1/2 -metadata date=2021 -metadata genre=Rock)
mkdir in
(
    cd in || exit 1
    tone() { ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.3 "$@"; }
    tone "${tags[@]}" -c:a libmp3lame -id3v2_version 3 v23.mp3 &&
        tone "${tags[@]}" -c:a libmp3lame v24.mp3 && tone "${tags[@]}" flac.flac &&
        tone "${tags[@]}" -c:a libvorbis vorbis.ogg && tone "${tags[@]}" m4a.m4a &&
        tone "${tags[@]}" wma.wma && tone "${tags[@]}" wav.wav &&
        tone -map_metadata -1 -fflags +bitexact ../plain.flac &&
        tone -c:a libmp3lame -id3v2_version 0 ../plain.mp3
) || fail "making the inputs"

# Two artists the way each format holds more than one value: two ARTIST comments in FLAC, one
# TPE1 frame with a NUL between the values in ID3v2.4. ffmpeg writes neither.
python3 - <<'PYTHON' || fail "making the multi-valued inputs"
import struct

def comments(*texts):
    body = struct.pack('<I', 1) + b'x' + struct.pack('<I', len(texts))
    return body + b''.join(struct.pack('<I', len(t)) + t for t in texts)

flac = open('plain.flac', 'rb').read()
at, blocks = 4, []
while True:
    flags, size = flac[at], int.from_bytes(flac[at + 1:at + 4], 'big')
    if flags & 0x7f != 4:
        blocks.append((flags & 0x7f, flac[at + 4:at + 4 + size]))
    at += 4 + size
    if flags & 0x80:
        break
blocks.insert(1, (4, comments(b'ARTIST=First', b'ARTIST=Second')))
out = b'fLaC' + b''.join(bytes([kind | (0x80 if i == len(blocks) - 1 else 0)]) + len(body).to_bytes(3, 'big') + body
                         for i, (kind, body) in enumerate(blocks))
open('in/two-artists.flac', 'wb').write(out + flac[at:])

def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

body = b'\x03First\x00Second'
frame = b'TPE1' + syncsafe(len(body)) + b'\x00\x00' + body
open('in/two-artists-v24.mp3', 'wb').write(b'ID3\x04\x00\x00' + syncsafe(len(frame)) + frame + open('plain.mp3', 'rb').read())
PYTHON

run -input in -output out -threads 4
expect_status 0 "conversion: $ERR"

# The target's comments as ffprobe names them, sorted, without the encoder's own and kalvon's
# record of the source.
comments() {
    ffprobe -v error -show_entries stream_tags -of default=noprint_wrappers=1 "$1" |
        grep -v -e '^TAG:encoder=' -e '^TAG:KALVON_' | sort
}

every=$(printf 'TAG:%s\n' album=Al album_artist=AA artist=Ar date=2021 disc=1/2 genre=Rock title=T track=3/12)
# An MP4's container fields come along as comments of their own.
mp4=$(printf '%s\n' "$every" 'TAG:compatible_brands=M4A isomiso2' 'TAG:handler_name=SoundHandler' 'TAG:language=und' \
    'TAG:major_brand=M4A ' 'TAG:minor_version=512' 'TAG:vendor_id=[0][0][0][0]' | sort)
# LIST INFO has no album artist and no disc number.
wav=$(grep -v -e album_artist -e disc <<<"$every")

declare -A expected=(
    [v23]=$every [v24]=$every [flac]=$every [vorbis]=$every [wma]=$every [m4a]=$mp4 [wav]=$wav
    # The two FLAC artists arrive as one comment, joined by a semicolon.
    [two-artists]='TAG:ARTIST=First;Second'
    # Of the two ID3v2.4 artists only the first arrives.
    [two-artists-v24]='TAG:artist=First'
)
for name in "${!expected[@]}"; do
    expect_eq "comments of $name" "${expected[$name]}" "$(comments "out/$name.opus")"
done

# The record of the source comes first, before the encoder's comments and the input's tags.
expect_eq "the record of flac" "TAG:KALVON_SOURCE=../in/flac.flac
TAG:KALVON_SOURCE_STAT=$(stat -c %s in/flac.flac) $(stat -c %.9Y in/flac.flac | tr -d .)
TAG:KALVON_SETTINGS=libopus vbr=on b=144k compression_level=0 ar=48000 ac=2
TAG:KALVON_ORIGINAL=kept" \
    "$(ffprobe -v error -show_entries stream_tags -of default=noprint_wrappers=1 out/flac.opus | head -n 4)"

finish
