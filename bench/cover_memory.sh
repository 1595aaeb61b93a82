#!/usr/bin/env bash
# What a large cover costs in memory: 24 tiny audio files converted by kalvon -threads 12 with
# the no-op encoder first on PATH, each in a folder of its own beside a 16 MiB folder.jpg (so
# that every worker holds a picture of its own), against the same files without the pictures;
# then 24 FLACs as long as the no-op encoder's output, each holding a picture of 16 MiB less
# 64 KiB (a FLAC block holds no more); then all 24 in one folder sharing one folder.jpg. Peak
# RSS, median of COVER_ROUNDS (5) alternating rounds; with KALVON_BEFORE=OLD, that build's
# figures too.
# Target: a picture of its own for each file adds at most 12 x 40 MB.
#
#   [KALVON_BEFORE=OLD] bench/cover_memory.sh [DIR]
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
use_work_dir "$@"
cd "$work" || exit 1
need ffmpeg

files=24
threads=12
rm -rf bare covered embedded shared cover.jpg
ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=64x64 -frames:v 1 -y cover.jpg
cp cover.jpg embedded.jpg
truncate -s $((16 * 1024 * 1024 - 65536)) embedded.jpg
ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.2 -i embedded.jpg -map 0 -map 1 -c:a flac -c:v copy \
    -disposition:v attached_pic -y embedded.flac
install_noop_encoder "$work/bin" # After the real ffmpeg's last use here.
truncate -s $((16 * 1024 * 1024)) cover.jpg # The largest picture taken; what follows the image is its data too.
mkdir -p shared
for i in $(seq -w 1 $files); do
    mkdir -p "bare/$i" "covered/$i" "embedded/$i"
    cp embedded.flac "embedded/$i/song.flac" # Copies: links would be one input twice.
    head -c 4096 /dev/urandom >"bare/$i/song.wav"
    cp "bare/$i/song.wav" "covered/$i/song.wav"
    cp "bare/$i/song.wav" "shared/song$i.wav"
    ln cover.jpg "covered/$i/folder.jpg" # One file on disk, a picture of its own in each folder.
done
ln cover.jpg shared/folder.jpg

builds=("$kalvon")
[ -n "${KALVON_BEFORE:-}" ] && builds=("$(realpath "$KALVON_BEFORE")" "$kalvon")
results=$(mktemp)
for _ in $(seq "${COVER_ROUNDS:-5}"); do
    for build in "${builds[@]}"; do
        for tree in bare covered embedded shared; do
            rm -rf out
            echo "$build $tree $(peak_rss_kb "$build" -threads $threads -keep-tree -input "$tree" -output out)" >>"$results"
        done
    done
done
rm -rf out

echo "peak RSS of kalvon -threads $threads over $files files, median of the rounds"
for build in "${builds[@]}"; do
    read -r bare covered embedded shared < <(for tree in bare covered embedded shared; do
        awk -v b="$build" -v t="$tree" '$1 == b && $2 == t { print $3 }' "$results" | median %d
    done | paste -sd' ')
    added=$((covered > embedded ? covered - bare : embedded - bare))
    printf '%s\n  no cover %8d kB\n' "$build" "$bare"
    printf '  a folder.jpg each %8d kB (+%d kB, %d kB a worker)\n' "$covered" $((covered - bare)) $(((covered - bare) / threads))
    printf '  an embedded picture each %8d kB (+%d kB, %d kB a worker)\n' "$embedded" $((embedded - bare)) $(((embedded - bare) / threads))
    printf '  one folder.jpg shared %8d kB (+%d kB)\n' "$shared" $((shared - bare))
done
limit_kb=$((threads * 40 * 1000))
echo "target: a picture each adds at most $limit_kb kB (+$added kB): $(verdict "$added" '<=' "$limit_kb")"
rm -f "$results"
