#!/usr/bin/env bash
# No original is removed unless its own conversion succeeded, and no target is written over an
# input or over a target another file claimed first: neither with -delete nor with the answer y
# to the clean-up question.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# Each input holds its own path, padded with SIZE more bytes when given, so that an overwrite
# shows; a bigger file is converted earlier.
make_input() {
    mkdir -p "$(dirname "$1")"
    { printf 'original %s\n' "$1"; head -c "${2:-0}" /dev/zero; } >"$1"
}

# The inputs of pristine/ that are still in music/, one per line.
inputs_left() {
    (cd pristine && find . ! -type d) | sed 's|^\.|music|' | while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            printf '%s\n' "$path"
        fi
    done | LC_ALL=C sort
}

# A link is compared as a link, since what it points to may be gone by design.
same_entry() {
    if [ -L "$1" ]; then
        [ "$(readlink "$1")" = "$(readlink "$2")" ]
    else
        cmp -s "$1" "$2"
    fi
}

# check_safety TITLE SETUP KEPT FAILURES TARGET ARGS...: SETUP makes the tree music/; ARGS run
# over it with -delete and again answering y through a pipe. Both fail with FAILURES (one per
# line, in byte order), and every input still there holds what it held. With -delete exactly
# the inputs KEPT stay; after y all of them do, since no question is asked. TARGET is
# "PATH: TEXT", a target and what the encoder wrote into it.
check_safety() {
    local title=$1 setup=$2 kept=$3 failures=$4 target=$5 mode all left
    shift 5
    for mode in -delete y; do
        rm -rf music out pristine "$FAKE_FFMPEG_DIR"
        unset FAKE_FFMPEG_FAIL
        $setup
        cp -a music pristine
        all=$(inputs_left)
        if [ "$mode" = -delete ]; then
            run -threads 1 "$@" -delete
        else
            RUN_STDIN=<(printf 'y\n') run -threads 1 "$@"
        fi
        expect_status 1 "$title ($mode)"
        expect_eq "$title ($mode): failures" "$failures" "$(conversion_failures | LC_ALL=C sort)"
        left=$kept
        [ "$mode" = y ] && left=$all
        expect_eq "$title ($mode): inputs left" "$left" "$(inputs_left)"
        while IFS= read -r path; do
            same_entry "$path" "pristine/${path#music/}" || fail "$title ($mode): $path was changed"
        done < <(inputs_left)
        expect_eq "$title ($mode): target" "$target" "${target%%: *}: $(fake_target_text "${target%%: *}")"
        [[ $OUT != *"Delete original files?"* ]] || fail "$title ($mode): the clean-up question was asked"
    done
}

two_extensions() {
    make_input music/a.mp3
    make_input music/a.wav 100000
    make_input music/b.flac
}
check_safety "same name, two extensions" two_extensions "music/a.wav" \
    "failed to convert music/a.wav: target music/a.opus is also the target of music/a.mp3" \
    "music/a.opus: encoded music/a.mp3" -input music

ogg_inputs() {
    make_input music/x.ogg
    make_input music/y.OGG
    make_input music/z.OGG
    make_input music/z.ogg
}
check_safety "ogg inputs with -format ogg" ogg_inputs "music/x.ogg
music/z.OGG
music/z.ogg" "failed to convert music/x.ogg: target music/x.ogg would overwrite input music/x.ogg
failed to convert music/z.OGG: target music/z.ogg would overwrite input music/z.ogg
failed to convert music/z.ogg: target music/z.ogg would overwrite input music/z.ogg" \
    "music/y.ogg: encoded music/y.OGG" -input music -format ogg

ogg_and_mp3() {
    make_input music/a.mp3
    make_input music/x.ogg
}
check_safety "absolute output naming the input directory" ogg_and_mp3 "music/x.ogg" \
    "failed to convert music/x.ogg: target $SCRATCH/music/x.ogg would overwrite input music/x.ogg" \
    "music/a.ogg: encoded music/a.mp3" -input music -output "$SCRATCH/music" -format ogg

same_name_in_two_directories() {
    make_input music/x/song.mp3
    make_input music/y/other.wav
    make_input music/y/song.mp3 100000
}
check_safety "same name in two directories" same_name_in_two_directories "music/y/song.mp3" \
    "failed to convert music/y/song.mp3: target out/song.opus is also the target of music/x/song.mp3" \
    "out/song.opus: encoded music/x/song.mp3" -input music -output out

target_linked_to_input() {
    make_input music/a.mp3
    make_input music/b.mp3
    ln -s b.mp3 music/a.opus
}
check_safety "target that is a link to an input" target_linked_to_input "music/a.mp3
music/a.opus" "failed to convert music/a.mp3: target music/a.opus would overwrite input music/b.mp3" \
    "music/b.opus: encoded music/b.mp3" -input music

failing_encoder() {
    make_input music/a.mp3
    make_input music/b.mp3
    export FAKE_FFMPEG_FAIL="*/a.mp3"
}
check_safety "failing encoder" failing_encoder "music/a.mp3" \
    "failed to convert music/a.mp3: ffmpeg conversion failed: exit status 1" \
    "music/b.opus: encoded music/b.mp3" -input music
unset FAKE_FFMPEG_FAIL

# The answer through a pipe does reach the question: after a clean batch y removes everything.
rm -rf music
make_input music/a.mp3
make_input music/b.wav
RUN_STDIN=<(printf 'y\n') run -input music
expect_status 0 "clean batch answered y"
expect_eq "clean batch answered y" "Conversion completed successfully!

Delete original files? (y/N): Deleting original files...
Deleted 2 files
" "${OUT#*$'\n'*$'\n'}"
expect_eq "targets left after y" "music/a.opus
music/b.opus" "$(find music | LC_ALL=C sort | grep -v '^music$')"
finish
