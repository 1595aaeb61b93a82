#!/usr/bin/env bash
# Installs what is missing and runs every check: the format of the sources, the whole test
# suite (warnings as errors), short fuzzing runs, then the suite again under AddressSanitizer
# with UndefinedBehaviorSanitizer, and the threaded unit tests and end-to-end tests under
# ThreadSanitizer.
# The sanitizer and fuzz builds use one clang, with its own runtime.
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
clang=clang++-14
install_missing cmake make g++ libgtest-dev ffmpeg tmux groff-base man-db util-linux file dpkg-dev \
    clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 strace dosfstools parallel openssh-server openssh-client jq bash-completion
jobs=$(nproc)

echo "== format" >&2
(cd "$repo" && git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-14 --dry-run -Werror)

echo "== naming" >&2
# Only configured: the check reads the compile commands, and fuzz/ compiles with clang alone.
mkdir -p "$repo/build-tidy"
cmake -S "$repo" -B "$repo/build-tidy" -DCMAKE_CXX_COMPILER=$clang -DKALVON_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >"$repo/build-tidy/build.log" 2>&1 || { tail -n 20 "$repo/build-tidy/build.log" >&2; exit 1; }
run-clang-tidy-14 -p "$repo/build-tidy" -j "$jobs" -quiet "$repo/(src|tests|fuzz)/" >"$repo/build-tidy/tidy.log" 2>&1 ||
    { grep -E "(warning|error):" "$repo/build-tidy/tidy.log" | sort -u >&2; exit 1; }

echo "== tests" >&2
build_kalvon "$repo/build" all -DKALVON_WERROR=ON
ctest --test-dir "$repo/build" --output-on-failure -j "$jobs"

echo "== fuzzing, 30 seconds a target" >&2
CXX=$clang "$repo/fuzz/run.sh" "$repo/build-fuzz" 30

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
build_kalvon "$repo/build-asan" all -DCMAKE_CXX_COMPILER=$clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVON_WERROR=ON -DKALVON_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$repo/build-asan" --output-on-failure -j "$jobs" -LE slow

echo "== threaded unit tests and end-to-end tests under ThreadSanitizer" >&2
build_kalvon "$repo/build-tsan" all -DCMAKE_CXX_COMPILER=$clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVON_WERROR=ON -DKALVON_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$repo/build-tsan" --output-on-failure -j "$jobs" -R 'Batch|TargetPlan|ListLengths|Walk|e2e\.' -LE slow
