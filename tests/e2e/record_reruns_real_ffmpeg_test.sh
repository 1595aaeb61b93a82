#!/usr/bin/env bash
# With the real ffmpeg: runs over what earlier runs made. A target is known by its record of
# the source: a folder inside the library and -format ogg beside the inputs are no inputs, a
# flat output can be run again, and -update makes again exactly what changed.
source "$E2E_DIR/lib.sh"
need ffmpeg ffprobe

tone() {
    ffmpeg -nostdin -v error -f lavfi -i "sine=duration=$2" -metadata title=T -y "$1" || fail "making $1"
}

inodes() {
    stat -c '%n %i' "$@"
}

# A folder inside the library, three runs: nothing nested, nothing encoded twice.
mkdir -p music/A music/B
tone music/A/a.flac 1
tone music/B/b.flac 1
run -input music -output music/ogg -keep-tree -format ogg
expect_status 0 "inside, first run: $ERR"
inodes music/ogg/A/a.ogg music/ogg/B/b.ogg >inside-first
for options in -update "-update -delete"; do
    # shellcheck disable=SC2086
    run -input music -output music/ogg -keep-tree -format ogg $options
    expect_status 0 "inside, $options: $ERR"
    expect_eq "inside, $options: output" "Found 2 audio files
Skipping 2 files whose targets are up to date
Conversion completed successfully!" "$(sed -n 1,3p <<<"$OUT")"
    expect_eq "inside, $options: targets" "$(cat inside-first)" "$(inodes $(find music -name '*.ogg' | sort))"
done

# -format ogg beside the inputs, again with -update: its targets are not inputs.
mkdir beside
tone beside/a.flac 1
run -input beside -format ogg
inodes beside/a.ogg >beside-first
run -input beside -format ogg -update
expect_status 0 "ogg beside, -update: $ERR"
expect_eq "ogg beside, -update: output" "Found 1 audio files
Skipping 1 files whose targets are up to date
Conversion completed successfully!" "$(sed -n 1,3p <<<"$OUT")"
expect_eq "ogg beside, -update: target" "$(cat beside-first)" "$(inodes beside/a.ogg)"

# A flat output run again replaces its own targets; -update after a tag change makes exactly
# that one again.
mkdir -p lib/A lib/B
tone "lib/A/01 Intro.flac" 1
tone lib/A/02.flac 1
tone lib/B/03.flac 2
run -input lib -output flat
expect_status 0 "flat, first run: $ERR"
run -input lib -output flat
expect_status 0 "flat, second run: $ERR"
inodes flat/* >flat-before
ffmpeg -nostdin -v error -i lib/A/02.flac -metadata title=Renamed -c copy lib/A/02-new.flac &&
    mv lib/A/02-new.flac lib/A/02.flac || fail "retagging lib/A/02.flac"
run -input lib -output flat -update
expect_status 0 "flat, tag changed: $ERR"
expect_eq "flat, tag changed: what was made again" "flat/02.opus" \
    "$(diff flat-before <(inodes flat/*) | sed -n 's/^> \([^ ]*\) .*/\1/p')"
expect_eq "flat, tag changed: title" "Renamed" \
    "$(ffprobe -v error -show_entries stream_tags=title -of csv=p=0 flat/02.opus)"

# A file restored from a backup, older than its target, is made again: its record says the
# file it was made from was another.
cp -p lib/B/03.flac restored.flac
tone lib/B/03.flac 1
touch -r restored.flac -d '-1 day' lib/B/03.flac
inodes flat/* >flat-before
run -input lib -output flat -update
expect_eq "flat, older file: what was made again" "flat/03.opus" \
    "$(diff flat-before <(inodes flat/*) | sed -n 's/^> \([^ ]*\) .*/\1/p')"
expect_eq "flat, older file: its record" "TAG:KALVON_SOURCE_STAT=$(stat -c %s lib/B/03.flac) $(stat -c %.9Y lib/B/03.flac | tr -d .)" \
    "$(record_of flat/03.opus | grep STAT)"

# Other settings make every target again.
run -input lib -output flat -update -bitrate 96
expect_eq "flat, -bitrate 96: output" "Found 3 audio files" "$(head -n 1 <<<"$OUT")"
[[ $OUT == *"OK: 3 | Fail: 0"* ]] || fail "flat, -bitrate 96: not all made again: $OUT"
expect_eq "flat, -bitrate 96: settings" \
    "TAG:KALVON_SETTINGS=libopus vbr=on b=96k compression_level=0 ar=48000 ac=2" "$(record_of flat/02.opus | grep SETTINGS)"

# At a target's path under -update: a Vorbis stream, and another file's target. Neither is up
# to date, neither is replaced.
ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 -c:a libvorbis -f ogg -y "flat/01 Intro.opus" || fail "making the Vorbis file"
cp flat/03.opus flat/02.opus
inodes flat/* >flat-before
run -input lib -output flat -update -bitrate 96
expect_status 1 "flat, strangers"
expect_eq "flat, strangers: refusals" \
    "failed to convert lib/A/01 Intro.flac: target flat/01 Intro.opus already exists and was not made from lib/A/01 Intro.flac
failed to convert lib/A/02.flac: target flat/02.opus is also the target of lib/B/03.flac" \
    "$(conversion_failures | sort)"
expect_eq "flat, strangers: nothing replaced" "$(cat flat-before)" "$(inodes flat/*)"

finish
