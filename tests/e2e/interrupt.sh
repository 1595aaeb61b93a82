# Shared by the interrupt tests, sourced after lib.sh with the fake encoder in use: a batch
# whose long files hang until they are stopped.

# Sizes set the work order for two workers: first.mp3 finishes, then the two long files hang
# and queued.mp3 waits behind them.
make_music() {
    cd "$SCRATCH" && rm -rf music out "$FAKE_FFMPEG_DIR" && mkdir music "$FAKE_FFMPEG_DIR" || exit 1
    head -c 4000 /dev/zero >music/first.mp3
    head -c 2000 /dev/zero >"music/long 1.mp3"
    head -c 2000 /dev/zero >"music/long 2.mp3"
    head -c 100 /dev/zero >music/queued.mp3
}

both_hanging() {
    [ "$(ls "$FAKE_FFMPEG_DIR/hanging" 2>/dev/null | wc -l)" -eq 2 ]
}
