#!/usr/bin/env bash
# Per-file overhead of running the encoder. With a no-op ffmpeg first on PATH (a C program
# that copies a small Opus file to its target, see lib.sh) and 100,000 tiny audio files in
# 2,000 directories, times kalvon -threads N, its targets into a fresh output directory and
# each checked whole, beside find | xargs -0 -P N -n 1 starting the same no-op with as many
# arguments, for N = 4 and the number of processors, three runs each. Both sides include
# their walk of the tree.
# Targets: at least 4,000 files/s at N = 4; kalvon's time per file no worse than xargs -P's.
#
#   bench/overhead.sh [DIR]    (the tree goes into DIR and is kept for the next run, else into a
#                               temporary directory)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

files=100000
tree=audio-$files
tree_once "$tree" "$files" $((files / 50)) 1

summary=()
for n in $(printf '%s\n' 4 "$(nproc)" | sort -nu); do
    hyperfine --warmup 1 --runs 3 --output=null --export-csv "overhead-$n.csv" --prepare "rm -rf out x.opus" \
        -n kalvon "$(q "$kalvon") -threads $n -input $tree -output out </dev/null" \
        -n xargs "find $tree -type f $audio -print0 | xargs -0 -P $n -n 1 ffmpeg $encode -y x.opus -i"
    kalvon_ms=$(median_ms "overhead-$n.csv" kalvon)
    xargs_ms=$(median_ms "overhead-$n.csv" xargs)
    rate=$(awk -v ms="$kalvon_ms" -v f="$files" 'BEGIN { printf "%.0f\n", f * 1000 / ms }')
    rate_target=$([ "$n" -eq 4 ] && echo "target >= 4000 files/s: $(verdict 4000 '<=' "$rate")" || echo "")
    summary+=("$(printf 'N=%-3s kalvon %6s files/s, %5.1f us/file | xargs -P %6s files/s | kalvon/xargs %s (<= 1: %s) %s' \
        "$n" "$rate" "$(awk -v ms="$kalvon_ms" -v f="$files" 'BEGIN { print ms * 1000 / f }')" \
        "$(awk -v ms="$xargs_ms" -v f="$files" 'BEGIN { printf "%.0f\n", f * 1000 / ms }')" \
        "$(ratio "$kalvon_ms" "$xargs_ms")" "$(verdict "$kalvon_ms" '<=' "$xargs_ms")" "$rate_target")")
done
echo
echo "median wall time over $files files:"
printf '%s\n' "${summary[@]}"
