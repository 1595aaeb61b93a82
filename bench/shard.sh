#!/usr/bin/env bash
# Shares on one machine: the library of make_corpus.sh converted by one kalvon at -threads
# CPUS against N kalvon at once, each -shard K/N at -threads CPUS / N, all with -keep-tree and
# -update into a fresh output directory, in alternating rounds; the figures are the medians.
# Every share scans and plans the whole tree, and each schedules only its own files, longest
# first: what that costs against one schedule over them all.
#
#   bench/shard.sh [DIR]    (SHARD_CPUS, default 12; SHARD_SHARES, default 3; SHARD_ROUNDS, default 7)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine ffmpeg jq
use_work_dir "$@"
cd "$work" || exit 1
cpus=${SHARD_CPUS:-12}
shares=${SHARD_SHARES:-3}
rounds=${SHARD_ROUNDS:-7}
[ $((cpus % shares)) -eq 0 ] || { echo "SHARD_CPUS ($cpus) must be a multiple of SHARD_SHARES ($shares)" >&2; exit 1; }

rm -rf corpus && "$bench/make_corpus.sh" corpus

cat >shares.sh <<EOF
#!/usr/bin/env bash
# All shares at once; fails when any of them fails.
for k in \$(seq $shares); do
    $(q "$kalvon") -input corpus -output out -keep-tree -update -threads $((cpus / shares)) -shard \$k/$shares \\
        -report out/.report-\$k.jsonl >/dev/null </dev/null &
done
failed=0
for job in \$(jobs -p); do
    wait "\$job" || failed=1
done
exit \$failed
EOF
chmod +x shares.sh
one="$(q "$kalvon") -input corpus -output out -keep-tree -update -threads $cpus -report out/.report-1.jsonl"

# A first run of each, to see that every file converts once.
for command in "$one" ./shares.sh; do
    rm -rf out && mkdir out
    sh -c "$command" >/dev/null </dev/null || { echo "failed: $command" >&2; exit 1; }
    reported=$(jq -r 'select(.status == "converted") | .input' out/.report-*.jsonl | sort | uniq -u | wc -l)
    [ "$reported" = 40 ] || { echo "$command converted $reported of 40 files once" >&2; exit 1; }
done

rm -f shard.csv
interleave "$rounds" shard.csv --prepare "rm -rf out && mkdir out" \
    -n one "$one" \
    -n shares ./shares.sh
printf '%s\n' "one kalvon at -threads $cpus: $(interleaved_median_ms shard.csv one) ms;" \
    "$shares shares at -threads $((cpus / shares)) each, at once: $(interleaved_median_ms shard.csv shares) ms;" \
    "ratio $(paired_median_ratio shard.csv shares one); CPU time ratio $(paired_median_ratio shard.csv shares one 1 0 cpu)" \
    "(medians of $rounds alternating rounds)"
# Why: the shares of a small library are uneven. The last round's reports (of the shares, which
# run second) give each share's files and its part of the summed encode time; the largest part
# times N is about what the shares take over one kalvon.
jq -rs --argjson n "$shares" '[.[] | select(.seconds)] | (map(.seconds) | add) as $all |
    group_by(.share) | map("share \(.[0].share): \(length) files, " +
        "\(map(.seconds) | add / $all * 1000 | round / 10)% of the encode time") + [
    "largest part x \($n): \(map(map(.seconds) | add) | max / $all * $n * 1000 | round / 1000)"] | .[]' \
    <(for k in $(seq "$shares"); do jq -c --argjson k "$k" '. + {share: $k}' "out/.report-$k.jsonl"; done)
