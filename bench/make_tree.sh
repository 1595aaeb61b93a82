#!/usr/bin/env bash
# Builds a music-library-shaped tree of small files for the scan, overhead and memory
# benchmarks: artist directories holding album directories (every tenth one hidden), the
# files dealt round-robin over all of them. Every AUDIO_EVERY-th file has an audio
# extension in mixed letter case; the others are covers, playlists, notes and near-misses
# such as .mp3.bak. Every name is unique, so no two inputs ever share a target.
#
#   bench/make_tree.sh DIR [FILES [DIRS [AUDIO_EVERY]]]    (defaults: 100000 2000 3)
set -eu

dir=${1:?usage: make_tree.sh DIR [FILES [DIRS [AUDIO_EVERY]]]}
files=${2:-100000}
dirs=${3:-2000}
audio_every=${4:-3}

mkdir -p "$dir"
list=$(mktemp)
trap 'rm -f "$list"' EXIT

awk -v root="$dir" -v dirs="$dirs" 'BEGIN {
    artists = int(dirs / 50); if (artists < 1) artists = 1
    albums = int(dirs / artists) - 1; if (albums < 0) albums = 0
    for (a = 0; a < artists; a++) {
        artist = sprintf("%s/Artist %03d", root, a)
        print artist
        for (b = 0; b < albums; b++)
            print artist "/" ((b % 10 == 9) ? sprintf(".hidden album %02d", b) : sprintf("Album %02d (%d)", b, 1990 + b))
    }
}' >"$list"
xargs -d '\n' mkdir -p <"$list"

# awk writes the files itself: one process instead of one per file.
awk -v files="$files" -v every="$audio_every" '
{ list[n++] = $0 }
END {
    split("mp3 MP3 flac FLAC Flac wav WAV ogg Ogg m4a M4A aac AAC wma WMA Mp3", audio, " ")
    split("jpg txt nfo cue log m3u opus mp3.bak png pdf", other, " ")
    for (i = 0; i < files; i++) {
        ext = (i % every == 0) ? audio[int(i / every) % 16 + 1] : other[int(i / n) % 10 + 1]
        path = sprintf("%s/%06d Track %d.%s", list[i % n], i, i % 97, ext)
        printf "%d\n", i > path
        close(path)
    }
}' "$list"
