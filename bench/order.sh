#!/usr/bin/env bash
# A library whose sizes mislead about its lengths: six 40-second FLACs of noise, which pack
# badly (by size each looks 44 s long), and one 4-minute mono mp3 at 32 kbit/s, like a
# spoken-word recording (by size it looks 40 s long). Begun by size, the long mp3 starts last
# and ends alone. kalvon -threads 4 converts it beside the lower bound of each round,
# max(the mp3's encode alone, all encodes one at a time / 4), in alternating rounds from fresh
# copies; with KALVON_BEFORE naming another build, that one runs in the rounds as well.
# Target: kalvon's median ratio to the bound at most 1.05.
#
#   [KALVON_BEFORE=old/kalvon] bench/order.sh [DIR]    (the library goes into DIR and is kept)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine ffmpeg
use_work_dir "$@"
cd "$work" || exit 1

rm -rf library
mkdir library
for i in 1 2 3 4 5 6; do
    ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=d=40:c=pink:a=0.3:r=44100" -ac 2 -c:a flac "library/noise $i.flac"
done
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=200:duration=240" -ac 1 -c:a libmp3lame -b:a 32k library/talk.mp3
ls -l library

rounds=${ORDER_ROUNDS:-7}
threads=4
fresh="rm -rf in out && cp -a library in && mkdir out"
one_at_a_time="for f in in/*; do b=\${f##*/}; ffmpeg -i \"\$f\" $encode -y \"out/\${b%.*}.opus\" </dev/null >/dev/null 2>&1; done"
commands=(-n kalvon "$(q "$kalvon") -threads $threads -input in -output out </dev/null")
[ -z "${KALVON_BEFORE:-}" ] || commands+=(-n before "$(q "$(realpath "$KALVON_BEFORE")") -threads $threads -input in -output out </dev/null")
# The bound's two runs come last in each round, where the ratios are taken.
commands+=(-n serial "$one_at_a_time" -n longest "ffmpeg -i in/talk.mp3 $encode -y out/talk.opus </dev/null >/dev/null 2>&1")
rm -f order.csv
interleave "$rounds" order.csv --prepare "$fresh" "${commands[@]}"

# to_bound NAME: the median over the rounds of NAME's wall time over that round's bound.
to_bound() {
    awk -F, -v name="$1" -v n="$threads" '{ t[$1] = $2 }
        $1 == "longest" { b = t["serial"] / n; if (t["longest"] > b) b = t["longest"]; print t[name] / b }' order.csv |
        median %.3f
}
echo
echo "medians of $rounds rounds, N=$threads: kalvon $(interleaved_median_ms order.csv kalvon) ms," \
    "one at a time $(interleaved_median_ms order.csv serial) ms, the mp3 alone $(interleaved_median_ms order.csv longest) ms"
ratio=$(to_bound kalvon)
echo "kalvon/bound $ratio   $(verdict "$ratio" '<=' 1.05)"
[ -z "${KALVON_BEFORE:-}" ] || echo "before/bound $(to_bound before)"
