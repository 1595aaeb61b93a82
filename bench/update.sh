#!/usr/bin/env bash
# A re-run with -update over a converted library: kalvon -update over the 100,000-file tree
# (a third of it audio), every target already made (once, by kalvon with the no-op encoder),
# against kalvon -dry-run over the same tree. The two run alternately, ten rounds; the figures
# are the medians. Target: -update at most 2x the dry run (a stat and two small reads a file).
#
#   bench/update.sh [DIR]    (the tree goes into DIR and is kept for the next run)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

tree=update-100000
tree_once "$tree" 100000 2000 3
if [ ! -f "$tree.converted" ]; then
    "$kalvon" -input "$tree" -threads 0 >/dev/null </dev/null || exit 1
    touch "$tree.converted"
fi

rm -f update.csv
interleave 10 update.csv -N \
    -n update "$(q "$kalvon") -update -input $tree" \
    -n dry-run "$(q "$kalvon") -dry-run -input $tree"
update_ms=$(interleaved_median_ms update.csv update)
dry_ms=$(interleaved_median_ms update.csv dry-run)
factor=$(paired_median_ratio update.csv update dry-run)
printf '%s\n' "-update over a converted tree: $update_ms ms; dry run: $dry_ms ms; ratio $factor" \
    "target -update <= 2x the dry run: $(verdict "$factor" "<=" 2)"
