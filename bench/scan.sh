#!/usr/bin/env bash
# Scan speed and memory. Times kalvon -dry-run over a tree of 100,000 small files in about
# 2,000 directories (a third of them audio, mixed case, some hidden directories) beside
# find listing the same tree, once by name only and once examining every entry as kalvon
# does (find -printf '%s %T@ %p\n'); then measures kalvon's peak memory on the same tree.
# Targets: kalvon's median wall time at most 1.2x the examining find's; peak RSS under 50 MB.
#
#   bench/scan.sh [DIR]    (the tree goes into DIR and is kept, else into a temporary directory)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"

tree=$work/tree
rm -rf "$tree"
"$bench/make_tree.sh" "$tree" 100000 2000 3

cd "$work" || exit 1
hyperfine -N --warmup 3 --min-runs 20 --output=null --export-csv scan.csv \
    -n kalvon "$(q "$kalvon") -dry-run -input $(q "$tree")" \
    -n find-names "find $(q "$tree") -type f" \
    -n find-examine "find $(q "$tree") -printf '%s %T@ %p\n'"

kalvon_ms=$(median_ms scan.csv kalvon)
examine_ms=$(median_ms scan.csv find-examine)
scan_ratio=$(ratio "$kalvon_ms" "$examine_ms")
peak_kb=$(peak_rss_kb "$kalvon" -dry-run -input "$tree")
echo
echo "median wall: kalvon ${kalvon_ms} ms, find -type f $(median_ms scan.csv find-names) ms, find -printf ${examine_ms} ms"
echo "kalvon / find -printf: ${scan_ratio} (target <= 1.2: $(verdict "$scan_ratio" '<=' 1.2))"
echo "kalvon peak RSS: ${peak_kb} kB (target < 51200 kB: $(verdict "$peak_kb" '<' 51200))"
