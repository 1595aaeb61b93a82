#!/usr/bin/env bash
# Scan speed and memory. Times kalvon -dry-run over trees of 100,000, 300,000 and 1,000,000
# small files, 50 to a directory (2,001, 6,001 and 20,001 directories with the root; a third
# of the files audio in mixed case, some hidden directories), beside find examining every
# entry as kalvon does (find -printf '%s %T@ %p\n'), and beside the build KALVON_BEFORE names,
# when it does. They run alternately, ten rounds, so that the load of the machine falls on all
# alike; the figures are the medians. Then kalvon's peak memory in the same dry runs.
# Targets: kalvon's median at most 0.85x find's at 100,000 files and at most 1.0x at every size,
# so its time grows as find's does, linearly with the files (the time per file is printed);
# peak RSS under 50 MB at 100,000 files.
#
#   [KALVON_BEFORE=OLD] bench/scan.sh [DIR]    (the trees go into DIR and are kept for the next
#                           run, else into a temporary directory; SCAN_SIZES="100000 300000"
#                           picks the sizes)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine
use_work_dir "$@"
cd "$work" || exit 1

rounds=10
before=()
[ -n "${KALVON_BEFORE:-}" ] && before=(-n before "$(q "$(realpath "$KALVON_BEFORE")") -dry-run -input TREE")
summary=()
for files in ${SCAN_SIZES:-100000 300000 1000000}; do
    tree=scan-$files
    tree_once "$tree" "$files" $((files / 50)) 3
    rm -f "scan-$files.csv"
    interleave "$rounds" "scan-$files.csv" -N \
        -n kalvon "$(q "$kalvon") -dry-run -input $tree" \
        -n find "find $tree -printf '%s %T@ %p\n'" \
        "${before[@]//TREE/$tree}"
    kalvon_ms=$(interleaved_median_ms "scan-$files.csv" kalvon)
    find_ms=$(interleaved_median_ms "scan-$files.csv" find)
    to_find=$(ratio "$kalvon_ms" "$find_ms")
    limit=$([ "$files" -eq 100000 ] && echo 0.85 || echo 1)
    peak_kb=$(peak_rss_kb "$kalvon" -dry-run -input "$tree")
    line=$(printf '%8s %7s %10s %10s   %s %-6s %10s %10s kB' "$files" "$(find "$tree" -type d | wc -l)" \
        "$kalvon_ms" "$find_ms" "$to_find" "$(verdict "$to_find" '<=' "$limit")" \
        "$(awk -v ms="$kalvon_ms" -v f="$files" 'BEGIN { printf "%.2f", ms * 1000 / f }')" "$peak_kb")
    if [ ${#before[@]} -gt 0 ]; then
        before_ms=$(interleaved_median_ms "scan-$files.csv" before)
        line+=$(printf '   before %s ms, %s x find, kalvon/before %s' "$before_ms" "$(ratio "$before_ms" "$find_ms")" \
            "$(paired_median_ratio "scan-$files.csv" kalvon before)")
    fi
    summary+=("$line")
done
printf '%s\n' "kalvon -dry-run against find -printf '%s %T@ %p\n', medians of $rounds alternating rounds in ms;"
echo "targets: kalvon/find <= 0.85 at 100000 files and <= 1 at every size, peak RSS under 51200 kB at 100000 files"
echo "   files    dirs     kalvon       find   kalvon/find   us/file   peak RSS"
printf '%s\n' "${summary[@]}"
