#!/usr/bin/env bash
# The encoder's exact argument lists, and paths that ffmpeg would misread getting "./".
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# expect_call INPUT ARGUMENT... TARGET: the one encoder call whose input is INPUT got exactly
# these, and last the hidden temporary that becomes TARGET (".NAME.kalvon-ID.opus" beside it,
# the id masked).
expect_call() {
    local input=$1 call found=""
    shift
    for call in "$FAKE_FFMPEG_DIR"/calls/*; do
        [ "$(sed -n 2p "$call")" = "$input" ] && found+=$(sed -E '$s/\.kalvon-[0-9]+-[0-9]+\.opus$/.kalvon-ID.opus/' "$call")
    done
    expect_eq "arguments for $input" "$(printf '%s\n' "$@" | sed -E '$s#(^|/)([^/]*)\.[^./]*$#\1.\2.kalvon-ID.opus#')" "$found"
}

expect_calls() {
    expect_eq "encoder calls" "$1" "$(ls "$FAKE_FFMPEG_DIR/calls" | wc -l)"
}

settings=(-c:a libopus -vbr on)

case_dir defaults music/a.mp3
run
expect_status 0 "defaults"
expect_calls 1
expect_call music/a.mp3 -i music/a.mp3 "${settings[@]}" -b:a 144k -compression_level 0 -ar 48000 -ac 2 \
    -vn -truncate 0 -y music/a.opus

case_dir options music/a.mp3
run -channels 1 -format ogg -bitrate 96 -compression 10 -samplerate 24000
expect_status 0 "every setting"
expect_call music/a.mp3 -i music/a.mp3 "${settings[@]}" -b:a 96k -compression_level 10 -ar 24000 -ac 1 \
    -vn -f ogg -truncate 0 -y music/a.ogg

case_dir six-channels a.wav
run -channels 6 -format OGG -bitrate -8 -samplerate 44100
expect_status 0 "six channels"
expect_call a.wav -i a.wav "${settings[@]}" -b:a -8k -compression_level 0 -ar 44100 -ac 2 -vn -truncate 0 -y a.opus

case_dir names intro:outro.mp3 -dash.mp3 http:x.wav disc:1/t.flac music/a:b.mp3
run -threads 1
expect_status 0 "odd names"
expect_calls 5
common=("${settings[@]}" -b:a 144k -compression_level 0 -ar 48000 -ac 2)
expect_call ./intro:outro.mp3 -i ./intro:outro.mp3 "${common[@]}" -vn -truncate 0 -y ./intro:outro.opus
# The temporary begins with a dot, so it needs no "./" of its own.
expect_call -dash.mp3 -i -dash.mp3 "${common[@]}" -vn -truncate 0 -y -dash.opus
expect_call ./http:x.wav -i ./http:x.wav "${common[@]}" -vn -truncate 0 -y ./http:x.opus
expect_call ./disc:1/t.flac -i ./disc:1/t.flac "${common[@]}" -vn -truncate 0 -y ./disc:1/t.opus
expect_call music/a:b.mp3 -i music/a:b.mp3 "${common[@]}" -vn -truncate 0 -y music/a:b.opus
for target in intro:outro.opus -dash.opus http:x.opus disc:1/t.opus music/a:b.opus; do
    [ -f "./$target" ] || fail "target $target not written"
done

case_dir dash-output music/a.mp3
run -input music -output=-out
expect_status 0 "output directory beginning with a dash"
expect_call music/a.mp3 -i music/a.mp3 "${common[@]}" -vn -truncate 0 -y ./-out/a.opus
[ -f ./-out/a.opus ] || fail "-out/a.opus not written"

case_dir colon-output music/a.mp3
run -input music -output o:p
expect_status 0 "output directory holding a colon"
expect_call music/a.mp3 -i music/a.mp3 "${common[@]}" -vn -truncate 0 -y ./o:p/a.opus
[ -f o:p/a.opus ] || fail "o:p/a.opus not written"

finish
