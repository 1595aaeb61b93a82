#!/usr/bin/env bash
# Installs what is missing, builds kalvon and runs the whole test suite: the plain build,
# short fuzzing runs, then the suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the batch and end-to-end tests under ThreadSanitizer.
KALVON_PACKAGES="cmake make g++ libgtest-dev ffmpeg tmux groff-base man-db util-linux clang libclang-rt-14-dev"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
jobs=$(nproc)

echo "== tests" >&2
build_kalvon "$repo/build"
ctest --test-dir "$repo/build" --output-on-failure -j "$jobs"

echo "== fuzzing, 30 seconds a target" >&2
"$repo/fuzz/run.sh" "$repo/build-fuzz" 30

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
build_kalvon "$repo/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVON_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$repo/build-asan" --output-on-failure -j "$jobs" -LE slow

echo "== batch and end-to-end tests under ThreadSanitizer" >&2
build_kalvon "$repo/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVON_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$repo/build-tsan" --output-on-failure -j "$jobs" -R 'Batch|e2e\.' -LE slow
