#!/usr/bin/env bash
# Conversion throughput. Converts the library of make_corpus.sh with kalvon -delete -threads N
# beside find | xargs -P N running ffmpeg with the same arguments and then removing the
# input (each file to its own target in one output directory), for N = 2, 4, 8 and the number
# of processors; every run starts from a fresh copy of the library. xargs runs once in find's
# order and once in walk order (sorted), where the long files come last; "serial" is the
# pipeline one file at a time, which takes the sum of the encodes alone. All four run in
# alternating rounds, so that the load of the machine falls on all alike, and each ratio is
# the median of the ratios within the rounds: on a shared machine the same encodes take 10
# to 20% longer from one round to the next, far more than the differences measured.
# The lower bound of a round is max(longest single encode, serial / N), the longest from
# timing each file's encode alone; "schedule" is those solo encodes dealt longest first to
# N workers. Encoders side by side can each take longer than alone (cores that share caches,
# memory bandwidth or a clock); "cpu" is the CPU time of kalvon's run at N over serial's.
# Targets: kalvon at most the xargs pipeline at every N, and at most 1.03x the lower bound
# at N = 2 and 4.
#
# Fairness: kalvon starts ffmpeg with stdin, stdout and stderr on /dev/null; the xargs
# side does the same through a small sh -c that also names the target and runs rm after a
# successful encode (one extra sh and rm per file, a millisecond or two).
#
#   bench/convert.sh [DIR]    (the corpus goes into DIR and is kept, else into a temporary directory)
#   CONVERT_ROUNDS=15 CONVERT_THREADS="2 4" bench/convert.sh    (more rounds, fewer N)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine ffmpeg
use_work_dir "$@"

corpus=$work/corpus
rm -rf "$corpus" "$work/in" "$work/out-kalvon" "$work/out-xargs" "$work/out-solo"
"$bench/make_corpus.sh" "$corpus"
mkdir -p "$work/out-solo"
cd "$work" || exit 1

one_file="sh -c 'b=\${1##*/}; ffmpeg -i \"\$1\" $encode -y \"\$0/\${b%.*}.opus\" </dev/null >/dev/null 2>&1 && exec rm -- \"\$1\"' out-xargs"

# Each file's encode alone, the median of three runs, in milliseconds.
solo_ms() {
    local runs=() start name=${1##*/}
    for _ in 1 2 3; do
        start=$EPOCHREALTIME
        # shellcheck disable=SC2086 # the encoder arguments are meant to split
        ffmpeg -i "$1" $encode -y "out-solo/${name%.*}.opus" </dev/null >/dev/null 2>&1
        runs+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }')")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
find corpus -type f -print0 | while IFS= read -r -d '' file; do solo_ms "$file"; done >solo.txt
read -r total_ms longest_ms < <(awk '{ s += $1; if ($1 > m) m = $1 } END { printf "%.1f %.1f\n", s, m }' solo.txt)
echo "each encode alone: $(wc -l <solo.txt) files, total ${total_ms} ms, longest ${longest_ms} ms"

# The solo encodes dealt longest first, each to the worker free soonest: what a perfect
# order would reach if encodes ran as fast side by side as alone. With few files per
# worker it stays above the lower bound, which assumes the work splits evenly.
longest_first_ms() {
    sort -rn solo.txt | awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) w[i] = 0 }
        { k = 1; for (i = 2; i <= n; i++) if (w[i] < w[k]) k = i; w[k] += $1 }
        END { for (i = 1; i <= n; i++) if (w[i] > m) m = w[i]; printf "%.1f\n", m }'
}

rounds=${CONVERT_ROUNDS:-7}
fresh="rm -rf in out-kalvon out-xargs && cp -a corpus in && mkdir out-kalvon out-xargs"
summary=()
for n in ${CONVERT_THREADS:-$(printf '%s\n' 2 4 8 "$(nproc)" | sort -nu)}; do
    rm -f "convert-$n.csv"
    interleave "$rounds" "convert-$n.csv" --prepare "$fresh" \
        -n kalvon "$(q "$kalvon") -delete -threads $n -input in -output out-kalvon </dev/null" \
        -n xargs "find in -type f $audio -print0 | xargs -0 -P $n -n 1 $one_file" \
        -n xargs-sorted "find in -type f $audio -print0 | sort -z | xargs -0 -P $n -n 1 $one_file" \
        -n serial "find in -type f $audio -print0 | xargs -0 -P 1 -n 1 $one_file"
    csv=convert-$n.csv
    to_xargs=$(paired_median_ratio "$csv" kalvon xargs)
    to_bound=$(paired_median_ratio "$csv" kalvon serial "$n" "$longest_ms")
    bound_verdict=$([ "$n" -le 4 ] && verdict "$to_bound" '<=' 1.03 || echo "-")
    summary+=("$(printf '%4s %9s %9s %9s %9s %9s   %s %-6s   %s %-6s   %s' "$n" \
        "$(interleaved_median_ms "$csv" kalvon)" "$(interleaved_median_ms "$csv" xargs)" \
        "$(interleaved_median_ms "$csv" xargs-sorted)" "$(interleaved_median_ms "$csv" serial)" \
        "$(longest_first_ms "$n")" "$to_xargs" "$(verdict "$to_xargs" '<=' 1)" "$to_bound" "$bound_verdict" \
        "$(paired_median_ratio "$csv" kalvon serial 1 0 cpu)")")
done
echo
echo "median wall times in ms of $rounds rounds on $(nproc) processors; the ratios are medians of the"
echo "rounds' own ratios; targets: kalvon/xargs <= 1, kalvon/bound <= 1.03 at N <= 4"
echo "   N    kalvon     xargs    sorted    serial  schedule   kalvon/xargs   kalvon/bound   cpu"
printf '%s\n' "${summary[@]}"
