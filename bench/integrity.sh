#!/usr/bin/env bash
# What checking each target and syncing it before its original goes costs: the library of
# make_corpus.sh converted with -delete at N threads by a kalvon built without the checks
# (KALVON_BEFORE) and by this one, in interleaved rounds (before and after, then after and
# before, ...), each run on a fresh copy of the library. Target: the median ratio after/before
# at most 1.02.
#
#   KALVON_BEFORE=old/kalvon bench/integrity.sh [DIR [N [ROUNDS]]]    (N default 4, ROUNDS 5)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need ffmpeg
before=$(realpath "${KALVON_BEFORE:?KALVON_BEFORE must name a kalvon built before the checks}")
use_work_dir "${1:-}"
threads=${2:-4}
rounds=${3:-5}

rm -rf "$work/corpus"
"$bench/make_corpus.sh" "$work/corpus"
cd "$work" || exit 1

# wall_ms BINARY: converts a fresh copy of the library with -delete; the wall time in ms.
wall_ms() {
    rm -rf run out && cp -r corpus run && sync
    local start=$EPOCHREALTIME
    "$1" -threads "$threads" -input run -output out -delete </dev/null >/dev/null 2>&1 ||
        { echo "failed: $1" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

wall_ms "$kalvon" >/dev/null # Warm-up.
: >pairs.txt
# Every other round the other way round, so that neither build always goes first.
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        old=$(wall_ms "$before")
        new=$(wall_ms "$kalvon")
    else
        new=$(wall_ms "$kalvon")
        old=$(wall_ms "$before")
    fi
    echo "$old $new" | tee -a pairs.txt
done
old_ms=$(cut -d' ' -f1 pairs.txt | median %.1f)
new_ms=$(cut -d' ' -f2 pairs.txt | median %.1f)
pair_ratio=$(awk '{ printf "%.4f\n", $2 / $1 }' pairs.txt | median %.4f)
echo
echo "N=$threads, $rounds rounds, -delete: before ${old_ms} ms, after ${new_ms} ms (medians)"
echo "after/before, median of the pairs: $pair_ratio   $(verdict "$pair_ratio" '<=' 1.02)"
