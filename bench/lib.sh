# shellcheck shell=bash
# Sourced by the benchmark scripts: finds kalvon and the tools, sets up the work directory
# and reads the figures back out of hyperfine and /usr/bin/time.
set -eu
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$bench")
kalvon=$(realpath -m "${KALVON:-$repo/build/kalvon}")
[ -x "$kalvon" ] || { echo "no kalvon binary at $kalvon: build it, or set KALVON" >&2; exit 1; }

# need TOOL...: stops with a hint when a tool is missing.
need() {
    for tool; do
        command -v "$tool" >/dev/null || { echo "$tool is missing (on Debian: apt-get install $tool)" >&2; exit 1; }
    done
}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (on Debian: apt-get install time)" >&2; exit 1; }

# kalvon's encoder arguments between the input and "-y TARGET", and find's test for the
# seven audio extensions, both ready to be pasted into a shell command line.
# shellcheck disable=SC2034 # used by the scripts that source this file
encode="-c:a libopus -vbr on -b:a 144k -compression_level 0 -ar 48000 -ac 2 -vn"
# shellcheck disable=SC2034
audio="\\( -iname '*.mp3' -o -iname '*.wav' -o -iname '*.flac' -o -iname '*.ogg' -o -iname '*.m4a' -o -iname '*.aac' -o -iname '*.wma' \\)"

# use_work_dir [DIR]: sets $work to DIR, which is kept, or to a temporary directory that is
# removed when the script ends.
use_work_dir() {
    if [ $# -gt 0 ]; then
        mkdir -p "$1"
        work=$(realpath "$1")
    else
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
    fi
}

# tree_once DIR FILES DIRS AUDIO_EVERY: makes DIR with make_tree.sh, unless DIR was made with
# these same figures before (DIR.made remembers them), so that large trees are made once.
tree_once() {
    local made="$1 $2 $3 $4"
    [ -d "$1" ] && [ "$(cat "$1.made" 2>/dev/null)" = "$made" ] && return
    rm -rf "$1" "$1.made"
    "$bench/make_tree.sh" "$@"
    echo "$made" >"$1.made"
}

# q TEXT: TEXT quoted for a hyperfine command line.
q() {
    printf '%q' "$1"
}

# install_noop_encoder DIR: puts into DIR, first on PATH, an ffmpeg that does no encoding: it
# copies a small real Ogg Opus file (made once with the real ffmpeg) to its target, the
# argument after -y, and exits 0, so that kalvon's check of each target runs as it does after
# a real encode. Like ffmpeg, it truncates the target unless told "-truncate 0".
install_noop_encoder() {
    need cc ffmpeg
    mkdir -p "$1"
    ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.2 -c:a libopus -y "$1/small.opus"
    cat >"$1/noop.c" <<C
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
static char contents[1 << 16];
int main(int argc, char** argv)
{
    int target = argc - 1;
    int truncate = O_TRUNC;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-y") == 0) {
            target = i + 1;
        }
        if (strcmp(argv[i], "-truncate") == 0 && strcmp(argv[i + 1], "0") == 0) {
            truncate = 0;
        }
    }
    int in = open("$1/small.opus", O_RDONLY);
    ssize_t size = read(in, contents, sizeof contents);
    int out = open(argv[target], O_WRONLY | O_CREAT | truncate, 0644);
    return size > 0 && out >= 0 && write(out, contents, (size_t)size) == size ? 0 : 1;
}
C
    # Linked statically where the C library allows it: what is timed is kalvon, not the loader.
    cc -O2 -static -o "$1/ffmpeg" "$1/noop.c" 2>/dev/null || cc -O2 -o "$1/ffmpeg" "$1/noop.c"
    export PATH="$1:$PATH"
}

# install_timing_wrapper DIR: puts into DIR, first on PATH, an ffmpeg that runs the real one
# and appends the wall-clock times at which it began and ended ("START END", in seconds) to
# the file named by $TIMING_LOG. A small C program, so that it adds little beside the encoder.
install_timing_wrapper() {
    need cc ffmpeg
    mkdir -p "$1"
    cat >"$1/wrapper.c" <<C
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}
int main(int argc, char** argv)
{
    (void)argc;
    double start = now();
    pid_t child = fork();
    if (child == 0) {
        execv("$(command -v ffmpeg)", argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char line[64];
    int length = snprintf(line, sizeof line, "%.6f %.6f\\n", start, now());
    int log = open(getenv("TIMING_LOG"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0 || write(log, line, (size_t)length) != length) {
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
C
    cc -O2 -o "$1/ffmpeg" "$1/wrapper.c"
    export PATH="$1:$PATH"
}

# median_ms CSV NAME: the median wall time in milliseconds of the command named NAME in a
# hyperfine --export-csv file.
median_ms() {
    awk -F, -v name="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") col = i }
        NR > 1 && $1 == name { printf "%.1f\n", $col * 1000 }' "$1"
}

# interleave ROUNDS CSV [HYPERFINE OPTION]... -n NAME COMMAND [-n NAME COMMAND]...: runs the
# commands one after the other (one hyperfine run each), ROUNDS times over after one round of
# warm-up, so that a change in the machine's load falls on all of them alike. Appends
# NAME,SECONDS,USER,SYSTEM lines to CSV.
interleave() {
    local rounds=$1 out=$2 round_csv
    shift 2
    round_csv=$(mktemp)
    for ((round = 0; round <= rounds; round++)); do
        hyperfine --runs 1 --style none --output=null --export-csv "$round_csv" "$@" >/dev/null
        [ "$round" -eq 0 ] || awk -F, 'NR > 1 { print $1 "," $2 "," $5 "," $6 }' "$round_csv" >>"$out"
    done
    rm -f "$round_csv"
}

# interleaved_median_ms CSV NAME [cpu]: the median in milliseconds of NAME's wall times in an
# interleave CSV, or with cpu of its user and system times added up.
interleaved_median_ms() {
    awk -F, -v name="$2" -v cpu="${3:-}" '$1 == name { print (cpu ? $3 + $4 : $2) * 1000 }' "$1" | median %.1f
}

# median FORMAT: the median of the numbers on standard input, printed with printf's FORMAT.
median() {
    sort -g | awk -v format="$1\n" '{ t[NR] = $1 }
        END { printf format, (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# paired_median_ratio CSV A B [N [FLOOR_MS [cpu]]]: the median over the rounds of an
# interleave CSV of A's wall time (or with cpu, CPU time) over max(B's / N, FLOOR_MS), both
# from the same round.
paired_median_ratio() {
    awk -F, -v a="$2" -v b="$3" -v n="${4:-1}" -v floor="${5:-0}" -v cpu="${6:-}" '
        { t = (cpu ? $3 + $4 : $2) * 1000; i = ++seen[$1]; v[$1, i] = t }
        END { for (i = 1; i <= seen[a] && i <= seen[b]; i++) { d = v[b, i] / n; if (d < floor) d = floor; print v[a, i] / d } }' "$1" | median %.3f
}

# peak_rss_kb COMMAND...: runs COMMAND with its output on /dev/null and prints its peak
# resident set size in kB, as /usr/bin/time -v reports it.
peak_rss_kb() {
    local report
    report=$(mktemp)
    if ! /usr/bin/time -v -o "$report" "$@" </dev/null >/dev/null 2>&1; then
        echo "failed: $*" >&2
        rm -f "$report"
        return 1
    fi
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$report"
    rm -f "$report"
}

# verdict VALUE OP LIMIT: "met" or "MISSED" for the comparison VALUE OP LIMIT (OP is <= or <).
verdict() {
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { ok = (op == "<") ? v < l : v <= l; print ok ? "met" : "MISSED" }'
}

# ratio A B: A / B with three decimals.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'
}
