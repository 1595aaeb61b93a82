#!/usr/bin/env bash
# Per-file overhead of running the encoder. With a no-op ffmpeg first on PATH (a C program
# that copies a small Opus file to its target, see lib.sh) and tiny audio files, 50 to a
# directory, times kalvon -threads N, its targets flat into a fresh output directory and each
# checked whole; beside it an older build when KALVON_BEFORE names one, and find | xargs -0 -P N
# -n 1 starting the same no-op with kalvon's encoder arguments, one file a call. One run of each
# a round, in alternating rounds after one round of warm-up, so that a change in the machine's
# load falls on all of them alike; every side includes its walk of the tree. Files/s come from
# the median wall times, the ratios are medians of each round's own ratio.
# Targets at N = 4: at least 4,000 files/s, at least the older build's files/s, and at least
# 2.5 x the files/s of xargs -P.
#
#   [KALVON_BEFORE=OLD] bench/overhead.sh [DIR]   (the trees go into DIR and are kept for the
#                                                  next run, else into a temporary directory)
#   OVERHEAD_SIZES   files a tree (default "20000 100000")
#   OVERHEAD_THREADS the values of N (default 4)
#   OVERHEAD_ROUNDS  rounds after the warm-up (default 5)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

before=${KALVON_BEFORE:+$(realpath "$KALVON_BEFORE")}
rounds=${OVERHEAD_ROUNDS:-5}

# rate FILES MS: files a second.
rate() {
    awk -v f="$1" -v ms="$2" 'BEGIN { printf "%.0f\n", f * 1000 / ms }'
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
summary=()
for files in ${OVERHEAD_SIZES:-20000 100000}; do
    tree=audio-$files
    tree_once "$tree" "$files" $((files / 50)) 1
    for n in ${OVERHEAD_THREADS:-4}; do
        csv=overhead-$files-$n.csv
        rm -f "$csv"
        sides=(-n kalvon "$(q "$kalvon") -threads $n -input $tree -output out </dev/null")
        [ -z "$before" ] || sides+=(-n before "$(q "$before") -threads $n -input $tree -output out </dev/null")
        sides+=(-n xargs "find $tree -type f $audio -print0 |
            xargs -0 -P $n -n 1 ffmpeg $encode -truncate 0 -y x.opus -i")
        interleave "$rounds" "$csv" --prepare "rm -rf out x.opus" "${sides[@]}"
        kalvon_ms=$(interleaved_median_ms "$csv" kalvon)
        xargs_ms=$(interleaved_median_ms "$csv" xargs)
        kalvon_rate=$(rate "$files" "$kalvon_ms")
        line=$(printf '%6s files N=%-3s kalvon %5s files/s (%.1f us/file) | xargs -P %5s files/s' "$files" "$n" \
            "$kalvon_rate" "$(awk -v ms="$kalvon_ms" -v f="$files" 'BEGIN { print ms * 1000 / f }')" \
            "$(rate "$files" "$xargs_ms")")
        if [ -n "$before" ]; then
            line+=" | before $(rate "$files" "$(interleaved_median_ms "$csv" before)") files/s"
        fi
        summary+=("$line")
        over_xargs=$(paired_median_ratio "$csv" xargs kalvon)
        line="       kalvon/xargs files/s $over_xargs"
        if [ "$n" -eq 4 ]; then
            line+=" (>= 2.5: $(verdict 2.5 '<=' "$over_xargs")), >= 4000 files/s: $(verdict 4000 '<=' "$kalvon_rate")"
        fi
        if [ -n "$before" ]; then
            over_before=$(paired_median_ratio "$csv" before kalvon)
            line+=" | kalvon/before files/s $over_before"
            [ "$n" -ne 4 ] || line+=" (>= 1: $(verdict 1 '<=' "$over_before"))"
        fi
        summary+=("$line")
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "medians of $rounds alternating rounds:"
printf '%s\n' "${summary[@]}"
