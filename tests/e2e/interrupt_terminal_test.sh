#!/usr/bin/env bash
# Ctrl-C typed on the terminal while encoders run: the terminal is left clean, with the line
# that tells what was removed, and the shell sees kalvon end by SIGINT.
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/terminal.sh"
use_fake_ffmpeg

source "$E2E_DIR/interrupt.sh"
make_music

# No timeout in between: it would pass the key's SIGINT on, and a second one kills the encoders.
command=$(printf '%q ' env "PATH=$PATH" "FAKE_FFMPEG_DIR=$FAKE_FFMPEG_DIR" 'FAKE_FFMPEG_HANG=music/long*' \
    "$KALVON" -input music -output out -threads 2)
# The shell catches SIGINT only to go on to the status line: kalvon starts with the default action.
terminal new-session -d -s kalvon -x 120 -y 30 -c "$SCRATCH" "trap : INT; $command; echo \"exit status \$?\"; sleep 60"
for ((i = 0; i < 600; i++)); do
    both_hanging && break
    sleep 0.05
done
both_hanging || fail "the long files never hung together:"$'\n'"$(screen)"
terminal send-keys -t kalvon C-c
wait_for "exit status"
# The terminal echoes the key as ^C where the cursor stood, right after the progress line.
expect_eq "screen" "Found 4 audio files
[1/4] 25.0% | OK: 1 | Fail: 0 | ETA: - | first.mp3^C
kalvon: interrupted by SIGINT: unfinished: out/long 1.opus, out/long 2.opus
exit status 130" "$(screen | sed 's/ETA: [0-9hms]* /ETA: - /' | grep -v '^$')"
# The key's SIGINT reaches the encoders as well as kalvon's SIGTERM; either may come first.
got=$(cat "$FAKE_FFMPEG_DIR"/stopped/* | xargs)
[[ $got =~ ^(INT|TERM)\ (INT|TERM)$ ]] || fail "the encoders were stopped by: $got"
expect_eq "files left" "first.mp3 long 1.mp3 long 2.mp3 queued.mp3 first.opus" "$(cd music && echo *) $(cd out && echo *)"
terminal kill-server

finish
