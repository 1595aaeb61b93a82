#!/usr/bin/env bash
# Builds each fuzz target with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, runs
# it for a time budget on a copy of its seed corpus, and reports per target the executions done
# and the findings. Exits non-zero on any finding: a crash, a broken property, a sanitizer
# report, a leak or a timeout. The inputs behind a finding are kept in the output directory.
#
# Usage: fuzz/run.sh [OUTPUT_DIR] [SECONDS_PER_TARGET]   (defaults: a new temporary directory, 30)
set -u
fuzz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(cd "$fuzz/../src" && pwd)
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ is missing; fuzzing skipped"
    exit 0
fi
out=${1:-$(mktemp -d -t kalvon-fuzz.XXXXXX)}
budget=${2:-30}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Each target and the sources it is linked with.
targets=(
    "parse_flags_fuzz cli/parse_flags.cpp cli/options.cpp cli/help.cpp cli/integer_syntax.cpp support/quote.cpp support/utf8.cpp support/output.cpp"
    "quote_fuzz support/quote.cpp support/utf8.cpp"
    "path_rules_fuzz discovery/path_rules.cpp"
    "output_path_fuzz discovery/output_path.cpp discovery/path_rules.cpp"
    "ogg_stream_fuzz conversion/ogg_stream.cpp"
)

build() {
    local target=$1
    shift
    rm -f "$out/$target"
    local sources=()
    for file in "$@"; do
        sources+=("$src/$file")
    done
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I "$src" "${sources[@]}" \
        "$fuzz/$target.cpp" -o "$out/$target" >"$out/$target.build.log" 2>&1
}

# Writes "EXECUTIONS FINDING" to $out/$target.result; FINDING is "none" or what the log shows.
fuzz_target() {
    local target=$1
    local corpus="$out/corpus/$target"
    local log="$out/$target.log"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$out/findings"
    cp "$fuzz/corpus/$target/"* "$corpus/"
    if [ "$target" = ogg_stream_fuzz ] && command -v ffmpeg >/dev/null; then
        # A real stream to mutate, made here rather than kept as a binary.
        ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.1 -c:a libopus "$corpus/real.opus"
    fi
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$out/$target" -max_total_time="$budget" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$target-" "$corpus" >"$log" 2>&1
    local status=$?
    local executions
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    local finding=none
    if [ "$status" -ne 0 ] || grep -qE 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' "$log"; then
        finding=$(grep -m 1 -E 'property broken:|runtime error:|ERROR: |SUMMARY: ' "$log" || echo "exit status $status")
    fi
    echo "${executions:-unknown} $finding" >"$out/$target.result"
}

failed=0
for entry in "${targets[@]}"; do
    # shellcheck disable=SC2086 # the entry is a name and its sources, split on blanks
    build $entry &
done
for entry in "${targets[@]}"; do
    wait -n || failed=1
done
if [ "$failed" -ne 0 ]; then
    for entry in "${targets[@]}"; do
        target=${entry%% *}
        [ -x "$out/$target" ] || { echo "fuzz: $target does not build:"; cat "$out/$target.build.log"; }
    done
    exit 1
fi

# The targets are independent, so they share the budget's wall-clock time.
for entry in "${targets[@]}"; do
    fuzz_target "${entry%% *}" &
done
wait

for entry in "${targets[@]}"; do
    target=${entry%% *}
    read -r executions finding <"$out/$target.result"
    if [ "$finding" = none ]; then
        echo "fuzz: $target: $executions executions, no findings"
    else
        failed=1
        echo "fuzz: $target: $executions executions, FINDING: $finding"
        echo "fuzz:   log $out/$target.log; inputs in $out/findings/"
    fi
done
exit "$failed"
