#!/usr/bin/env bash
# What measuring each file's loudness in the encode costs: the library of make_corpus.sh
# converted at N threads with -gain and without, in interleaved rounds (without and with, then
# with and without, ...), each into a fresh output. Reported, with no target: the filter runs in
# the encode's one pass, so its cost is the filter's own.
#
#   bench/gain.sh [DIR [N [ROUNDS]]]    (N default 4, ROUNDS 5)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need ffmpeg
use_work_dir "${1:-}"
threads=${2:-4}
rounds=${3:-5}

rm -rf "$work/corpus"
"$bench/make_corpus.sh" "$work/corpus"
cd "$work" || exit 1

# wall_ms OPTION...: converts the library into a fresh output; the wall time in ms.
wall_ms() {
    rm -rf out && sync
    local start=$EPOCHREALTIME
    "$kalvon" -threads "$threads" -input corpus -output out "$@" </dev/null >/dev/null 2>&1 ||
        { echo "failed: kalvon $*" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

wall_ms -gain >/dev/null # Warm-up.
: >pairs.txt
# Every other round the other way round, so that neither always goes first.
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        plain=$(wall_ms)
        gain=$(wall_ms -gain)
    else
        gain=$(wall_ms -gain)
        plain=$(wall_ms)
    fi
    echo "$plain $gain" | tee -a pairs.txt
done
plain_ms=$(cut -d' ' -f1 pairs.txt | median %.1f)
gain_ms=$(cut -d' ' -f2 pairs.txt | median %.1f)
pair_ratio=$(awk '{ printf "%.4f\n", $2 / $1 }' pairs.txt | median %.4f)
echo
echo "N=$threads, $rounds rounds: without -gain ${plain_ms} ms, with ${gain_ms} ms (medians)"
echo "with/without, median of the pairs: $pair_ratio"
