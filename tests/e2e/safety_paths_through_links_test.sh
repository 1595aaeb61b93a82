#!/usr/bin/env bash
# A ".." after a symbolic link: the system resolves it where the link leads, the paths kalvon
# prints do not. The folders read and written are those the printed paths name, so the file
# converted and removed is the one listed.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

mkdir -p lib store/v2 music out elsewhere/x
ln -s ../store/v2 lib/current
ln -s ../elsewhere/x out/sub
printf 'lib' >lib/song.wav
printf 'store' >store/other.wav

# files_in DIR...: every file below the DIRs, sorted.
files_in() {
    find "$@" -type f | LC_ALL=C sort | xargs
}

run -input lib/current/.. -recursive=false -delete
expect_status 0 "-input lib/current/..: $ERR"
expect_eq "-input lib/current/..: found" "Found 1 audio files" "${OUT%%$'\n'*}"
expect_eq "-input lib/current/..: target" "encoded lib/song.wav" "$(encoded_from lib/song.opus)"
expect_eq "-input lib/current/..: files left" "lib/song.opus store/other.wav" "$(files_in lib store)"

# -output and the target it must get; out/y is made where the printed target names it.
for case in "out/sub/.. out/a.opus" "out/sub/../y out/y/a.opus"; do
    read -r output target <<<"$case"
    rm -rf out/a.opus out/y elsewhere/y
    printf 'music' >music/a.mp3
    run -input music -output "$output" -delete
    expect_status 0 "-output $output: $ERR"
    expect_eq "-output $output: target" "encoded music/a.mp3" "$(encoded_from "$target")"
    expect_eq "-output $output: files left" "$target" "$(files_in music out elsewhere)"
done

finish
