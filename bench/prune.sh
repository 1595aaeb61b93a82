#!/usr/bin/env bash
# -prune over a converted library: the 100,000-file tree (a third of it audio) converted once
# into a kept tree of targets (by kalvon with the no-op encoder), then 1% of its originals
# removed. kalvon -update -prune over it, which finds each of those targets and removes it,
# against kalvon -dry-run over the same tree and output. The removed targets come back before
# each round. The two run alternately, ten rounds; the figures are the medians. Target: -prune
# at most 3x the dry run.
#
#   bench/prune.sh [DIR]    (the trees go into DIR and are kept for the next run)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

tree=prune-100000
out=$tree.out
tree_once "$tree" 100000 2000 3
if [ ! -f "$tree.pruned" ]; then
    rm -rf "$out" "$tree.saved"
    "$kalvon" -input "$tree" -output "$out" -keep-tree -threads 0 >/dev/null </dev/null || exit 1
    # Every hundredth original goes; its target is kept aside to be put back before each round.
    find "$tree" -type f | LC_ALL=C sort | grep -iE '\.(mp3|wav|flac|ogg|m4a|aac|wma)$' | awk 'NR % 100 == 0' |
        while IFS= read -r original; do
            below=${original#"$tree"/}
            target=$out/${below%.*}.opus
            mkdir -p "$tree.saved/$(dirname "$below")"
            cp -p "$target" "$tree.saved/${below%.*}.opus"
            rm "$original"
        done
    touch "$tree.pruned"
fi
removed=$(find "$tree.saved" -type f | wc -l)

rm -f prune.csv
interleave 10 prune.csv -N --prepare "cp -pr $(q "$tree.saved")/. $(q "$out")/" \
    -n prune "$(q "$kalvon") -update -prune -input $tree -output $out -keep-tree" \
    -n dry-run "$(q "$kalvon") -dry-run -input $tree -output $out -keep-tree"
# What each round's prune did: find every one of them.
"$kalvon" -update -prune -input "$tree" -output "$out" -keep-tree </dev/null |
    grep -x "Removed $removed targets whose originals are gone" >/dev/null || { echo "-prune missed some targets" >&2; exit 1; }
prune_ms=$(interleaved_median_ms prune.csv prune)
dry_ms=$(interleaved_median_ms prune.csv dry-run)
factor=$(paired_median_ratio prune.csv prune dry-run)
printf '%s\n' "-prune over a converted tree, $removed of its originals removed: $prune_ms ms; dry run: $dry_ms ms; ratio $factor" \
    "target -prune <= 3x the dry run: $(verdict "$factor" "<=" 3)"
