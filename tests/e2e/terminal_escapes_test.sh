#!/usr/bin/env bash
# File names and encoder messages with escape sequences: a terminal is shown them escaped, so
# they can neither clear the screen nor retitle the window; a pipe or a file gets their bytes.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg
need script

mkdir music
clear=$'\e[2Jclear.mp3'
title=$'\e]0;owned\a.wav'
touch "music/$clear" "music/$title"
export FAKE_FFMPEG_FAIL='*' FAKE_FFMPEG_SAY=$'\e[31mred'
failures() { # The failures' list, as the fatal line gives it; $1 the escape character, $2 BEL.
    printf 'Error converting files: conversion errors: [failed to convert music/%s[2Jclear.mp3: ffmpeg conversion failed: exit status 1: %s[31mred failed to convert music/%s]0;owned%s.wav: ffmpeg conversion failed: exit status 1: %s[31mred]' \
        "$1" "$1" "$1" "$2" "$1"
}
raw=$(failures $'\e' $'\a')
escaped=$(failures '\x1b' '\x07')

run -input music -threads 1
expect_status 1 "through pipes"
expect_eq "the fatal line, exact" "$raw" "$(fatal_message)"
[[ $OUT == *"| $clear "*"| $title "* ]] || fail "the progress names, exact: $OUT"

# on_terminal REDIRECTIONS: runs kalvon on a pseudo-terminal, with REDIRECTIONS after it; sets
# SCREEN to what the terminal was given.
on_terminal() {
    local command
    command="$(printf '%q ' "$KALVON" -input music -threads 1) </dev/null $1"
    SCREEN=$(script -q -e -c "$command" /dev/null </dev/null | tr -d '\r')
}

on_terminal ""
[[ $SCREEN != *[$'\e\a']* ]] || fail "an escape or a bell reached the terminal: $(printf '%s' "$SCREEN" | cat -v)"
[[ $SCREEN == *"$escaped"* ]] || fail "the fatal line, escaped: $SCREEN"
[[ $SCREEN == *'| \x1b[2Jclear.mp3 '*'| \x1b]0;owned\x07.wav '* ]] || fail "the progress names, escaped: $SCREEN"

# Each stream is judged apart: standard error into a file keeps its bytes.
on_terminal "2>$(printf '%q' "$SCRATCH/err")"
read_file ERR "$SCRATCH/err"
expect_eq "the fatal line in a file, exact" "$raw" "$(fatal_message)"
[[ $SCREEN == *'| \x1b[2Jclear.mp3 '* ]] || fail "the progress names beside it, escaped: $SCREEN"
finish
