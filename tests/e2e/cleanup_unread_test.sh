#!/usr/bin/env bash
# The closing question reads its answer a byte at a time and stops soon after the word, so the
# rest of the input is left to whoever reads standard input next.
source "$E2E_DIR/lib.sh"
use_fake_ffmpeg

# input | what the next reader gets
while IFS='|' read -r input rest; do
    rm -rf music && mkdir music && touch music/a.mp3
    printf '%b' "$input" | sh -c '"$KALVON" -input music >/dev/null 2>.err; echo $? >.status; cat' >.rest
    read_file left .rest
    expect_eq "left unread after '$input'" "$(printf '%b' "$rest")" "$left"
    expect_eq "stderr after '$input'" "" "$(<.err)"
    expect_eq "status after '$input'" 0 "$(<.status)"
done <<'EOF'
y please\nNEXT|lease\nNEXT
y\tmore words\nNEXT|ore words\nNEXT
n rest\nNEXT|est\nNEXT
y\nNEXT|NEXT
  y  \nNEXT|NEXT
y\r\nNEXT|NEXT
\nNEXT|NEXT
\n\nNEXT|\nNEXT
EOF

finish
