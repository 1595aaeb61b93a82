#!/usr/bin/env bash
# Memory with a large queue. Peak resident set size of kalvon over 100,000 tiny audio files
# in 2,000 directories: converting them all with a no-op ffmpeg first on PATH (a C program
# that only exits 0; one conversion per processor), and listing them in a dry run.
# Target: under 64 MB in both.
#
#   bench/memory.sh [DIR]    (the tree goes into DIR and is kept, else into a temporary directory)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
use_work_dir "$@"

rm -rf "${work:?}/tree" "${work:?}/bin"
"$bench/make_tree.sh" "$work/tree" 100000 2000 1
install_noop_encoder "$work/bin"
cd "$work" || exit 1

convert_kb=$(peak_rss_kb "$kalvon" -threads "$(nproc)" -input tree)
dry_run_kb=$(peak_rss_kb "$kalvon" -dry-run -input tree)
echo "peak RSS with 100000 files: converting ${convert_kb} kB ($(verdict "$convert_kb" '<' 65536))," \
    "dry run ${dry_run_kb} kB ($(verdict "$dry_run_kb" '<' 65536)); target < 65536 kB"
