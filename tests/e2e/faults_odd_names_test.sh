#!/usr/bin/env bash
# Names that break careless code: control characters, bytes that are not UTF-8, quotes, a
# leading dash, a colon that looks like a protocol. Each is listed byte for byte and reaches the
# encoder as one argument, with "./" in front where ffmpeg would misread it; the real ffmpeg
# converts such files.
source "$E2E_DIR/lib.sh"
need ffmpeg
real_ffmpeg=$(command -v ffmpeg)
plain_path=$PATH
use_fake_ffmpeg

# Input, then what the encoder gets after -i and after -y; the dry run lists the target as it is
# named, without the "./".
cases=(
    $'new\nline.mp3'               $'new\nline.mp3'               $'new\nline.opus'
    $'tab\there.wav'               $'tab\there.wav'               $'tab\there.opus'
    $'\x01control.aac'             $'\x01control.aac'             $'\x01control.opus'
    $'bad\xff\xfeutf8.flac'        $'bad\xff\xfeutf8.flac'        $'bad\xff\xfeutf8.opus'
    $'Caf\u00e9 \u2013 \u00fcn\u00efcode.wma' $'Caf\u00e9 \u2013 \u00fcn\u00efcode.wma' $'Caf\u00e9 \u2013 \u00fcn\u00efcode.opus'
    '"quoted" and '\''single'\''.ogg' '"quoted" and '\''single'\''.ogg' '"quoted" and '\''single'\''.opus'
    'back\slash.m4a'               'back\slash.m4a'               'back\slash.opus'
    ' spaced .mp3'                 ' spaced .mp3'                 ' spaced .opus'
    '-x.mp3'                       '-x.mp3'                       './-x.opus'
    '-dir/song.mp3'                '-dir/song.mp3'                './-dir/song.opus'
    'a:b.mp3'                      './a:b.mp3'                    './a:b.opus'
    'http:x.wav'                   './http:x.wav'                 './http:x.opus'
    'x:y/song.mp3'                 './x:y/song.mp3'               './x:y/song.opus'
    'sub/c:d.mp3'                  'sub/c:d.mp3'                  'sub/c:d.opus'
)
declare -A encoder_input encoder_target
inputs=()
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    path=${cases[i]}
    inputs+=("$path")
    encoder_input[$path]=${cases[i + 1]}
    encoder_target[$path]=${cases[i + 2]}
done

mkdir odd && cd odd || exit 1
for path in "${inputs[@]}"; do
    mkdir -p -- "$(dirname -- "$path")"
    printf 'original\n' >"./$path"
done

# The walk takes names in byte order; no name here is a prefix of another's directory.
expected="Found ${#inputs[@]} audio files
Dry run - would convert the following files:
"
while IFS= read -r -d '' path; do
    expected+="  $path -> ${encoder_target[$path]#./}"$'\n'
done < <(printf '%s\0' "${inputs[@]}" | LC_ALL=C sort -z)
run -dry-run
expect_status 0 "dry run over odd names"
expect_eq "odd names listed" "$expected" "$OUT"

run
expect_status 0 "conversion of odd names"
declare -A calls
# Up to "-y": the last argument is the temporary that becomes the target.
for call in "$FAKE_FFMPEG_DIR"/calls/*; do
    read_file arguments "$call"
    calls[${arguments%$'\n-y\n'*}]=1
done
for path in "${inputs[@]}"; do
    arguments=$(printf '%s\n' -i "${encoder_input[$path]}" -c:a libopus -vbr on -b:a 144k \
        -compression_level 0 -ar 48000 -ac 2 -vn -truncate 0)
    [ -n "${calls[$arguments]:-}" ] || fail "encoder arguments for $(printf '%q' "$path"): no call had $(printf '%q' "$arguments")"
    expect_eq "target of $(printf '%q' "$path")" "encoded ${encoder_input[$path]}" "$(encoded_from "${encoder_target[$path]}")"
done
call_files=("$FAKE_FFMPEG_DIR"/calls/*)
expect_eq "one call per input" "${#inputs[@]}" "${#call_files[@]}"
cd .. || exit 1

# The names ffmpeg itself would trip over, through the real encoder.
real=("-x.mp3" "a:b.mp3" $'new\nline.mp3' "x:y/song.mp3")
mkdir real && cd real || exit 1
"$real_ffmpeg" -nostdin -v error -f lavfi -i sine=duration=0.2 ../tone.mp3 || fail "cannot make a tone"
for path in "${real[@]}"; do
    mkdir -p -- "$(dirname -- "$path")"
    cp ../tone.mp3 "./$path"
done
PATH=$plain_path run
expect_status 0 "real ffmpeg on odd names"
[[ $OUT == *$'\nConversion completed successfully!\n\nDelete original files? (y/N): ' ]] ||
    fail "real ffmpeg run: $(printf '%q' "$OUT")"
for path in "${real[@]}"; do
    target=./${path%.mp3}.opus
    expect_eq "opus from $(printf '%q' "$path")" "opus" \
        "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$target" 2>&1)"
done
finish
