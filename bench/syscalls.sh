#!/usr/bin/env bash
# kalvon's own system calls per file: 2,000 tiny audio files in 40 directories converted by
# kalvon -threads 4 into one output folder (as bench/overhead.sh converts them, and as builds
# without -keep-tree can too), with the no-op encoder first on PATH, under strace -f. Each
# encoder's calls after its exec are the encoder's and are left out; the child's calls before
# the exec are the spawn's and count. With KALVON_BEFORE=OLD, the same for that build beside
# this one.
#
#   [KALVON_BEFORE=OLD] bench/syscalls.sh [DIR]
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need strace awk
use_work_dir "$@"
cd "$work" || exit 1
install_noop_encoder "$work/bin"

files=2000
tree=audio-$files
tree_once "$tree" "$files" 40 1

# count KALVON LABEL: prints the calls per file and the eight most frequent. A thread that
# neither clones nor execs is the one reading the files' lengths ahead: it stops once the workers
# have taken the last file, so its share varies from run to run and is shown apart.
count() {
    rm -rf out traces && mkdir traces
    strace -f -ff -qq -o traces/t "$1" -threads 4 -input "$tree" -output out </dev/null >/dev/null 2>&1
    awk -v files="$files" -v label="$2" '
        function settle() { if (!spawns) ahead += own; own = 0; spawns = 0 }
        FNR == 1 { settle(); exec = 0 }
        exec || /^\+\+\+|^---/ { next }
        { name = $0; sub(/\(.*/, "", name); calls[name]++; total++; own++ }
        /^(clone|clone3|execve)\(/ { spawns++ }
        /^execve\(/ && FNR > 1 { exec = 1 }
        END {
            settle()
            printf "%s: %.1f system calls per file (%.1f without the length reader'"'"'s %.1f)\n", label,
                total / files, (total - ahead) / files, ahead / files
            for (name in calls) printf "  %-16s %.2f\n", name, calls[name] / files | "sort -k2 -nr | head -8"
        }' traces/t.*
}

[ -n "${KALVON_BEFORE:-}" ] && count "$(realpath "$KALVON_BEFORE")" before
count "$kalvon" "this build"
