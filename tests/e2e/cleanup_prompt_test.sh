#!/usr/bin/env bash
# The closing question answered through a pipe that stays open: which answers remove the
# originals, what the removal reports, and an original that vanished before the answer.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

prompt=$'\nDelete original files? (y/N): '
# What a one-at-a-time batch over three originals writes first; ETA values are masked.
converted=$'Found 3 audio files\n'
converted+=$'\r[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: - | a.mp3          '
converted+=$'\r[2/3] 66.7% | OK: 2 | Fail: 0 | ETA: - | b.wav          '
converted+=$'\r[3/3] 100.0% | OK: 3 | Fail: 0 | ETA: - | c.flac          \n'
converted+=$'Conversion completed successfully!\n'

# originals NAME...: a fresh music/ holding these empty originals.
originals() {
    rm -rf music && mkdir music && (cd music && touch "$@")
}

# convert: runs kalvon over music/, one file at a time, with the caller's stdin.
convert() {
    timeout 120 "$KALVON" -input music -threads 1 >.out 2>.err
    echo $? >.status
}

# collect: OUT, ERR and STATUS of the run that wrote .out, .err and .status, ETA masked.
collect() {
    read_file OUT <(mask_eta <.out)
    read_file ERR .err
    STATUS=$(<.status)
}

# ask ANSWER [HOOK]: runs kalvon over music/ with stdin from a pipe held open here. Once the
# question is on stdout it runs HOOK and writes ANSWER (printf %b escapes); the pipe is closed
# only when ANSWER does not end its line, so a line must be enough for kalvon to go on.
ask() {
    rm -f answer .status
    : >.out
    mkfifo answer
    convert <answer &
    local runner=$! i
    exec 7>answer
    for ((i = 0; i < 1200; i++)); do
        [[ $(<.out) == *"$prompt" || -e .status ]] && break
        sleep 0.05
    done
    if [[ $(<.out) == *"$prompt" ]]; then
        ${2:+"$2"}
        (printf '%b' "$1" >&7) 2>/dev/null
        [[ $1 == *'\n' ]] || exec 7>&-
    else
        fail "no question before the answer '$1'"
        exec 7>&-
    fi
    wait "$runner"
    exec 7>&-
    collect
}

# expect_run NAME STDOUT-AFTER-QUESTION FILES-LEFT
expect_run() {
    expect_eq "$1: stdout" "$converted$prompt$2" "$OUT"
    expect_eq "$1: stderr" "" "$ERR"
    expect_eq "$1: files left" "$3" "$(cd music && echo *)"
    expect_status 0 "$1"
}

removed=$'Deleting original files...\nDeleted 3 files\n'
# Unicode white space around the word too: no-break, ideographic and paragraph spaces, NEL.
for answer in 'y\n' 'Y\n' '  y  \n' 'y please\n' 'y\tmore words\n' 'y' 'y\r\n' \
    'y\xc2\xa0\n' '\xe3\x80\x80y\n' 'y\xe2\x80\xa9\n' '\xc2\x85y\xe2\x80\x80more\n'; do
    originals a.mp3 b.wav c.flac
    ask "$answer"
    expect_run "answer '$answer'" "$removed" "a.opus b.opus c.opus"
done

everything="a.mp3 a.opus b.opus b.wav c.flac c.opus"
# A zero-width space is no white space: y with one is another word.
for answer in 'yes\n' 'n\n' '\n' '' 'y\xe2\x80\x8b\n'; do
    originals a.mp3 b.wav c.flac
    ask "$answer"
    expect_run "answer '$answer'" "" "$everything"
done

originals a.mp3 b.wav c.flac
convert <&-
collect
expect_run "closed stdin" "" "$everything"

originals a.mp3 b.wav c.flac
convert </dev/null
collect
expect_run "/dev/null" "" "$everything"

# A file removed by someone else before the answer: a vanished original is warned about; an
# original whose target vanished stays.
while IFS='|' read -r gone warning left; do
    originals a.mp3 b.wav c.flac
    # shellcheck disable=SC2317 # called by ask
    remove_it() { rm "music/$gone"; }
    ask 'y\n' remove_it
    expect_run "vanished $gone" $'Deleting original files...\n'"$warning"$'\nDeleted 2 files\n' "$left"
done <<'LIST'
a.mp3|Warning: failed to delete music/a.mp3: stat music/a.mp3: no such file or directory|a.opus b.opus c.opus
b.opus|Warning: failed to delete music/b.wav: stat music/b.opus: no such file or directory|a.opus b.wav c.opus
LIST

originals a.mp3
ask 'y\n'
converted=$'Found 1 audio files\n\r[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: - | a.mp3          \n'
converted+=$'Conversion completed successfully!\n'
expect_run "one file" $'Deleting original files...\nDeleted 1 files\n' "a.opus"

finish
