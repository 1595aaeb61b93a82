#!/usr/bin/env bash
# Builds the fuzz targets through CMake with $CXX (by default clang++-14) for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, runs each for a time budget on a copy of its
# seed corpus, and reports per target the executions done and the findings. Exits non-zero on
# any finding: a crash, a broken property, a sanitizer report, a leak or a timeout. The inputs
# behind a finding are kept in the output directory.
#
# Usage: fuzz/run.sh [OUTPUT_DIR] [SECONDS_PER_TARGET]   (defaults: a new temporary directory, 30)
set -u
fuzz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cxx=${CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz: $cxx is missing; fuzzing skipped"
    exit 0
fi
out=${1:-$(mktemp -d -t kalvon-fuzz.XXXXXX)}
budget=${2:-30}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$out/build

configure() {
    [ -f "$build/CMakeCache.txt" ] ||
        cmake -S "$fuzz/.." -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKALVON_TESTS=OFF -DKALVON_FUZZ=ON -DKALVON_WERROR=ON -DKALVON_SANITIZE=address,undefined
}
if ! { configure && cmake --build "$build" -j "$(nproc)" --target kalvon_fuzz; } >"$out/build.log" 2>&1; then
    echo "fuzz: the targets do not build:"
    tail -n 40 "$out/build.log"
    exit 1
fi
mapfile -t targets <"$build/fuzz/targets.txt"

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
        "$build/fuzz/$target" -max_total_time="$budget" -timeout=10 -print_final_stats=1 \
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
# The targets are independent, so they share the budget's wall-clock time.
for target in "${targets[@]}"; do
    fuzz_target "$target" &
done
wait

for target in "${targets[@]}"; do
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
