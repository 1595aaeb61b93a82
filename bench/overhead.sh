#!/usr/bin/env bash
# Per-file overhead of running the encoder. With a no-op ffmpeg first on PATH (a C program
# that only exits 0) and 10,000 tiny audio files in 100 directories, times kalvon -threads N
# beside find | xargs -0 -P N -n 1 starting the same no-op with as many arguments, for
# N = 2, 4 and the number of processors. Both sides include their walk of the tree.
# Target: kalvon's per-file overhead (median wall time / 10,000) no worse than xargs -P's.
#
#   bench/overhead.sh [DIR]    (the tree goes into DIR and is kept, else into a temporary directory)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"

files=10000
rm -rf "${work:?}/tree" "${work:?}/bin"
"$bench/make_tree.sh" "$work/tree" "$files" 100 1
install_noop_encoder "$work/bin"
cd "$work" || exit 1

summary=()
for n in $(printf '%s\n' 2 4 "$(nproc)" | sort -nu); do
    hyperfine --warmup 2 --min-runs 10 --output=null --export-csv "overhead-$n.csv" \
        -n kalvon "$(q "$kalvon") -threads $n -input tree </dev/null" \
        -n xargs "find tree -type f $audio -print0 | xargs -0 -P $n -n 1 ffmpeg $encode -y x.opus -i"
    kalvon_us=$(awk -v ms="$(median_ms "overhead-$n.csv" kalvon)" -v f="$files" 'BEGIN { printf "%.1f\n", ms * 1000 / f }')
    xargs_us=$(awk -v ms="$(median_ms "overhead-$n.csv" xargs)" -v f="$files" 'BEGIN { printf "%.1f\n", ms * 1000 / f }')
    summary+=("$(printf 'N=%-3s kalvon %6s us/file | xargs -P %6s us/file | kalvon/xargs %s (target <= 1: %s)' \
        "$n" "$kalvon_us" "$xargs_us" "$(ratio "$kalvon_us" "$xargs_us")" "$(verdict "$kalvon_us" '<=' "$xargs_us")")")
done
echo
echo "median wall time per file, over $files files:"
printf '%s\n' "${summary[@]}"
