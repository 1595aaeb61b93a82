#!/usr/bin/env bash
# -report FILE: one JSON line per file of the run with its outcome, then the counts.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

case_dir report m/A/01.flac m/B/01.flac m/bad.flac m/ok.flac m/done.flac
mkdir o && cp "$FAKE_FFMPEG_TEMPLATE" o/done.opus
touch -d '-1 hour' m/done.flac
FAKE_FFMPEG_FAIL='*bad.flac' run -input m -output o -update -delete -report r.jsonl
expect_status 1 "mixed run"
[ "$(wc -l <r.jsonl)" = 6 ] || fail "want 5 lines and the summary: $(cat r.jsonl)"
expect_eq "summary" '{"summary": {"converted": 2, "failed": 1, "refused": 1, "up to date": 1, "interrupted": 0, "pruned": 0, "originals_removed": 2}}' \
    "$(tail -n 1 r.jsonl)"
if command -v python3 >/dev/null; then
    expect_eq "lines" "m/A/01.flac converted True
m/B/01.flac refused False target o/01.opus is also the target of m/A/01.flac
m/bad.flac failed False ffmpeg conversion failed: exit status 1
m/done.flac up to date False
m/ok.flac converted True" "$(python3 -c '
import json, sys
lines = [json.loads(line) for line in open("r.jsonl")][:-1]
for l in sorted(lines, key=lambda l: l["input"]):
    words = [l["input"], l["status"], str(l["original_removed"])]
    words += [l["error"]] if "error" in l else []
    assert isinstance(l["seconds"], float)
    print(" ".join(words))
')"
fi

case_dir unopenable m/a.flac
run -input m -output o -report missing/r.jsonl
expect_status 1 "report that cannot be made"
expect_eq "fatal line" "Error opening the report: open missing/r.jsonl: no such file or directory" "$(fatal_message)"
[ -e "$FAKE_FFMPEG_DIR/calls" ] && fail "an encoder ran"

finish
