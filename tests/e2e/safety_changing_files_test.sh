#!/usr/bin/env bash
# Files that change under a run with -delete: a recording still being written, an input saved
# anew by rename during its encode, and the output directory swapped for a link into the input
# tree. None costs an original or passes for converted.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe
real_ffmpeg=$(command -v ffmpeg)

# A recording the real encoder writes at its real pace, converted while it grows.
mkdir music
"$real_ffmpeg" -nostdin -v error -re -f lavfi -i sine=frequency=440:duration=12 -f wav - >music/rec.wav &
recorder=$!
trap 'kill "$recorder" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
recorded_a_second() { [ "$(stat -c %s music/rec.wav)" -gt 200000 ]; }
wait_until 30 recorded_a_second || fail "the recording never began"
run -input music -delete
expect_status 1 "a growing input"
expect_eq "a growing input: the failure" \
    "failed to convert music/rec.wav: music/rec.wav changed while it was converted" \
    "$(conversion_failures)"
expect_eq "a growing input: what music holds" "rec.wav" "$(cd music && ls -A | xargs)"
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null

# meddle SCRIPT: an encoder on PATH that runs the real one, then SCRIPT, once, before it ends.
meddle() {
    mkdir -p "$SCRATCH/meddling" && rm -f "$SCRATCH/meddling/done"
    printf '#!/usr/bin/env bash\n"%s" "$@"\nstatus=$?\n[ -e "%s" ] || { touch "%s"; %s; }\nexit $status\n' \
        "$real_ffmpeg" "$SCRATCH/meddling/done" "$SCRATCH/meddling/done" "$1" >"$SCRATCH/meddling/ffmpeg"
    chmod +x "$SCRATCH/meddling/ffmpeg"
}

# Saved by rename meanwhile, as tag editors and sync clients save: the new file stays, and the
# target of the old one is not published.
rm -rf music && mkdir music
ffmpeg -nostdin -v error -f lavfi -i sine=duration=4 music/song.flac || fail "making song.flac"
ffmpeg -nostdin -v error -f lavfi -i sine=duration=9 new.flac || fail "making new.flac"
cp new.flac new-copy.flac
meddle "mv $SCRATCH/new.flac $SCRATCH/music/song.flac"
PATH=$SCRATCH/meddling:$PATH run -input music -delete
expect_status 1 "a file replaced by rename"
expect_eq "a file replaced by rename: the failure" \
    "failed to convert music/song.flac: music/song.flac changed while it was converted" \
    "$(conversion_failures)"
cmp -s music/song.flac new-copy.flac || fail "a file replaced by rename: the new file is not there"
expect_eq "a file replaced by rename: what music holds" "song.flac" "$(cd music && ls -A | xargs)"

# The output directory swapped for a link into the input tree during the first encode.
rm -rf music out out.old && mkdir music out
for name in a b c; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=duration=1" -c:a libvorbis "music/$name.ogg" || fail "making $name.ogg"
done
cp -a music pristine
meddle "mv $SCRATCH/out $SCRATCH/out.old && ln -s music $SCRATCH/out"
PATH=$SCRATCH/meddling:$PATH run -input music -output out -format ogg -delete -threads 1
expect_status 1 "the output directory swapped"
[[ $OUT == *"Conversion completed successfully!"* ]] && fail "the output directory swapped: success reported"
diff -r pristine music || fail "the output directory swapped: the inputs changed"
# The first conversion stands where it was checked; its original stays all the same.
expect_eq "the output directory swapped: the failures" "failed to delete original music/a.ogg: target out/a.ogg changed since it was checked
failed to convert music/b.ogg: target out/b.ogg already exists
failed to convert music/c.ogg: target out/c.ogg already exists" "$(conversion_failures)"
expect_eq "the output directory swapped: the first target" "a.ogg" "$(cd out.old && ls -A | xargs)"
finish
