#!/usr/bin/env bash
# The closing question on a real terminal: it is on the screen while kalvon waits, and the keys
# typed there answer it.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/terminal.sh"
use_fake_ffmpeg

# answer KEYS...: converts a fresh music/ of three originals in a terminal and types KEYS once
# the question shows. Sets SCREEN to what the terminal shows at the end, ETA masked.
answer() {
    rm -rf music && mkdir music && touch music/a.mp3 music/b.wav music/c.flac
    local command
    command=$(printf '%q ' env "PATH=$PATH" "FAKE_FFMPEG_DIR=$FAKE_FFMPEG_DIR" \
        timeout --foreground 120 "$KALVON" -input music -threads 1)
    terminal new-session -d -s kalvon -x 120 -y 30 -c "$SCRATCH" "$command; echo \"exit status \$?\"; sleep 60"
    wait_for "Delete original files? (y/N):" && terminal send-keys -t kalvon "$@" && wait_for "exit status"
    SCREEN=$(screen | mask_eta)
    terminal kill-server
}

converted="Found 3 audio files
[3/3] 100.0% | OK: 3 | Fail: 0 | ETA: - | c.flac
Conversion completed successfully!

Delete original files? (y/N):"

answer y Enter
expect_eq "answered y: screen" "$converted y
Deleting original files...
Deleted 3 files
exit status 0" "$SCREEN"
expect_eq "answered y: files left" "a.opus b.opus c.opus" "$(cd music && echo *)"

answer n Enter
expect_eq "answered n: screen" "$converted n
exit status 0" "$SCREEN"
expect_eq "answered n: files left" "a.mp3 a.opus b.opus b.wav c.flac c.opus" "$(cd music && echo *)"

finish
