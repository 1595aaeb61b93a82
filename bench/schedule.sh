#!/usr/bin/env bash
# Where kalvon's time above the lower bound goes. Each real ffmpeg call is timed from just
# outside it (a small wrapper first on PATH, see lib.sh), while kalvon -delete converts the
# library of make_corpus.sh at N = 1 ("alone") and at N = 2, 4, 8 and the number of
# processors, in alternating rounds from fresh copies. Per round:
#   side by side  the encodes' summed time at N over their summed time alone: what running N
#                 at once costs each encode (shared caches, memory bandwidth, clocks);
#   schedule      kalvon's wall time over the encodes' summed time at N divided by N: workers
#                 idle at the start, between files (kalvon's own work and the wrapper's) and at
#                 the end, when the last files end one after another;
#   kalvon/bound  their product: kalvon's wall time over the encodes' summed time alone / N.
# The figures are the medians of the rounds' own ratios.
#
#   bench/schedule.sh [DIR]    (the corpus goes into DIR and is kept, else into a temporary directory)
#   SCHEDULE_ROUNDS=7 SCHEDULE_THREADS="2 4" bench/schedule.sh
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine ffmpeg
use_work_dir "$@"

rm -rf "$work/corpus" "$work/in" "$work/out"
"$bench/make_corpus.sh" "$work/corpus"
cd "$work" || exit 1
install_timing_wrapper "$work/bin"

rounds=${SCHEDULE_ROUNDS:-7}
threads=(1 ${SCHEDULE_THREADS:-$(printf '%s\n' 2 4 8 "$(nproc)" | sort -nu)})
commands=()
for n in "${threads[@]}"; do
    # Each run marks its start in its own log, so that the encodes can be summed run by run.
    commands+=(-n "$n" "echo run >>times-$n && TIMING_LOG=times-$n $(q "$kalvon") -delete -threads $n -input in -output out </dev/null")
done
rm -f times-* schedule.csv
interleave "$rounds" schedule.csv --prepare "rm -rf in out && cp -a corpus in && mkdir out" "${commands[@]}"

# encode_sums N: the summed encode time in ms of each timed run at N, one per line (the
# first run was the warm-up).
encode_sums() {
    awk '$1 == "run" { if (runs++ > 1) print sum * 1000; sum = 0; next } { sum += $2 - $1 }
        END { if (runs > 1) print sum * 1000 }' "times-$1"
}
encode_sums 1 >sums-1
echo
echo "medians of $rounds rounds on $(nproc) processors; the encodes alone took $(median %.1f <sums-1) ms in all"
echo "   N    kalvon  side by side  schedule  kalvon/bound"
for n in "${threads[@]:1}"; do
    encode_sums "$n" >"sums-$n"
    awk -F, -v n="$n" '$1 == n { print $2 * 1000 }' schedule.csv | paste -d' ' - "sums-$n" sums-1 >"rounds-$n"
    printf '%4s %9s %13s %9s %13s\n' "$n" "$(cut -d' ' -f1 "rounds-$n" | median %.1f)" \
        "$(awk '{ print $2 / $3 }' "rounds-$n" | median %.3f)" \
        "$(awk -v n="$n" '{ print $1 / ($2 / n) }' "rounds-$n" | median %.3f)" \
        "$(awk -v n="$n" '{ print $1 / ($3 / n) }' "rounds-$n" | median %.3f)"
done
