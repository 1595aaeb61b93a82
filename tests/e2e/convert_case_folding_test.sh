#!/usr/bin/env bash
# On a file system that ignores letter case (a FAT stick), Track01.opus and track01.opus are
# one file: one encoder writes it, the later file of the list is refused.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

need mkfs.vfat
truncate -s 8M stick.img && mkfs.vfat stick.img >/dev/null 2>&1 || skip "mkfs.vfat cannot make an image here"
mkdir stick
mount -o loop stick.img stick 2>/dev/null || skip "cannot mount a vfat image here"
trap 'umount stick; chmod -R u+rwx "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

mkdir music && : >music/Track01.mp3 && : >music/track01.wav
run -input music -output stick -threads 1
expect_status 1 "two names of one case"
expect_eq "the fatal line" \
    "Error converting files: conversion errors: [failed to convert music/track01.wav: target stick/track01.opus is also the target of music/Track01.mp3]" \
    "$(fatal_message)"
expect_eq "encoder calls" 1 "$(ls "$FAKE_FFMPEG_DIR/calls" | wc -l)"
finish
