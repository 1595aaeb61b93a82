#!/usr/bin/env bash
# Memory with a large queue. Peak resident set size of kalvon over trees of 100,000 and
# 1,000,000 tiny audio files, 50 to a directory: converting them all with a no-op ffmpeg
# first on PATH (a C program that copies a small Opus file to each target, see lib.sh) at the
# default four conversions at a time, all targets into one output directory made afresh, and
# listing them in a dry run; medians of MEMORY_ROUNDS (3) rounds, in which the build that
# KALVON_BEFORE names, when it does, takes its turn after this one.
# Targets: converting 100,000 files in at most 23 MB (23552 kB), 1,000,000 under 250 MB.
#
#   [KALVON_BEFORE=OLD] bench/memory.sh [DIR]    (the trees go into DIR and are kept for the
#                             next run, else into a temporary directory; MEMORY_SIZES="100000"
#                             picks the sizes)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

builds=("$kalvon")
[ -n "${KALVON_BEFORE:-}" ] && builds+=("$(realpath "$KALVON_BEFORE")")
rounds=${MEMORY_ROUNDS:-3}

# peaks TREE BUILD: "CONVERT_KB DRY_RUN_KB" of BUILD over TREE.
peaks() {
    rm -rf out
    local convert_kb dry_run_kb
    convert_kb=$(peak_rss_kb "$2" -threads 4 -input "$1" -output out)
    rm -rf out
    dry_run_kb=$(peak_rss_kb "$2" -dry-run -input "$1" -output out)
    echo "$convert_kb $dry_run_kb"
}

summary=()
for files in ${MEMORY_SIZES:-100000 1000000}; do
    tree=audio-$files
    tree_once "$tree" "$files" $((files / 50)) 1
    limit_kb=$((files <= 100000 ? 23552 : 256000))
    measured=$(mktemp)
    for ((round = 0; round < rounds; round++)); do
        for build in "${!builds[@]}"; do
            echo "$build $(peaks "$tree" "${builds[$build]}")" >>"$measured"
        done
    done
    for build in "${!builds[@]}"; do
        convert_kb=$(awk -v b="$build" '$1 == b { print $2 }' "$measured" | median %d)
        dry_run_kb=$(awk -v b="$build" '$1 == b { print $3 }' "$measured" | median %d)
        name=$([ "$build" -eq 0 ] && echo kalvon || echo before)
        summary+=("$(printf '%8s %-7s %12s kB %12s kB %5s bytes/file   target <= %s kB: %s' "$files" "$name" \
            "$convert_kb" "$dry_run_kb" "$((convert_kb * 1024 / files))" "$limit_kb" \
            "$(verdict "$convert_kb" '<=' "$limit_kb")")")
    done
    rm -f "$measured"
done
echo "peak RSS, medians of $rounds rounds"
echo "   files build     converting        dry run    per file"
printf '%s\n' "${summary[@]}"
