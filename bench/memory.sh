#!/usr/bin/env bash
# Memory with a large queue. Peak resident set size of kalvon over trees of 100,000 and
# 1,000,000 tiny audio files, 50 to a directory: converting them all with a no-op ffmpeg
# first on PATH (a C program that copies a small Opus file to each target, see lib.sh) at the
# default four conversions at a time, all targets into one output directory made afresh, and
# listing them in a dry run.
# Targets: converting 100,000 files under 32 MB, 1,000,000 under 250 MB.
#
#   bench/memory.sh [DIR]    (the trees go into DIR and are kept for the next run, else into
#                             a temporary directory; MEMORY_SIZES="100000" picks the sizes)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

summary=()
for files in ${MEMORY_SIZES:-100000 1000000}; do
    tree=audio-$files
    tree_once "$tree" "$files" $((files / 50)) 1
    limit_kb=$((files <= 100000 ? 32768 : 256000))
    rm -rf out
    convert_kb=$(peak_rss_kb "$kalvon" -threads 4 -input "$tree" -output out)
    rm -rf out
    dry_run_kb=$(peak_rss_kb "$kalvon" -dry-run -input "$tree" -output out)
    summary+=("$(printf '%8s %12s kB %12s kB %5s bytes/file   target < %s kB: %s' "$files" "$convert_kb" "$dry_run_kb" \
        "$((convert_kb * 1024 / files))" "$limit_kb" "$(verdict "$convert_kb" '<' "$limit_kb")")")
done
echo "peak RSS of kalvon"
echo "   files   converting        dry run    per file"
printf '%s\n' "${summary[@]}"
