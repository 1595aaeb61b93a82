#!/usr/bin/env bash
# The README's GNU parallel recipe, run for real: three shares over two hosts, each an sshd on
# 127.0.0.1 with its own keys and config, both seeing this scratch directory as hosts would see
# a library on NFS. The shares encode each file once, refuse what one run refuses and report
# every file once; parallel's status counts the shares that failed; after one host dies
# mid-share, running the recipe again encodes only what is missing.
source "$E2E_DIR/lib.sh"
need parallel ssh ssh-keygen jq
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "sshd is not installed"
use_fake_ffmpeg

keys=$SCRATCH/ssh
mkdir -p "$keys" "$SCRATCH/bin" "$SCRATCH/home"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host" && ssh-keygen -q -t ed25519 -N '' -f "$keys/client" ||
    skip "ssh-keygen cannot make keys"
cp "$keys/client.pub" "$keys/authorized_keys"
cat >"$keys/client.config" <<EOF
Host *
    HostName 127.0.0.1
    User $(id -un)
    IdentityFile $keys/client
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile /dev/null
    GlobalKnownHostsFile /dev/null
    LogLevel ERROR
EOF
printf '#!/bin/sh\nexec %q -F %q "$@"\n' "$(command -v ssh)" "$keys/client.config" >"$keys/ssh"
chmod +x "$keys/ssh"

# As root, sshd needs its privilege separation directory, which only its service makes: where it
# is missing, each sshd gets a private /run to make it in, leaving the machine's alone.
launch=()
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    unshare --mount --propagation private true 2>/dev/null ||
        skip "sshd cannot start: /run/sshd is missing and no mount namespace can be made for it"
    launch=(unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /run && mkdir /run/sshd && exec "$@"' sh)
fi

sshd_pids=()
eval "set -- $(trap -p EXIT)"
trap 'for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null; done; '"$3" EXIT

# listening_or_gone LOG PID: sshd has either bound its port or ended.
listening_or_gone() {
    grep -q 'Server listening' "$1" || ! kill -0 "$2" 2>/dev/null
}

# start_sshd NAME: an sshd on a free port of 127.0.0.1, reached with "ssh NAME" through the
# wrapper; a port taken meanwhile is tried again elsewhere.
start_sshd() {
    local port pid
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        cat >"$keys/$1.sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host
AuthorizedKeysFile $keys/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
LogLevel INFO
EOF
        : >"$keys/$1.log"
        "${launch[@]}" "$sshd" -D -f "$keys/$1.sshd_config" -E "$keys/$1.log" &
        pid=$!
        wait_until 20 listening_or_gone "$keys/$1.log" "$pid"
        if grep -q 'Server listening' "$keys/$1.log"; then
            sshd_pids+=("$pid")
            printf 'Host %s\n    Port %s\n' "$1" "$port" >>"$keys/hosts"
            return
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        grep -q 'Address already in use' "$keys/$1.log" || break
    done
    skip "sshd cannot start: $(tail -n 3 "$keys/$1.log")"
}
: >"$keys/hosts"
start_sshd h1
start_sshd h2
# Host blocks first: ssh takes the first value it finds for each setting.
cat "$keys/hosts" "$keys/client.config" >"$keys/config" && mv "$keys/config" "$keys/client.config"
for host in h1 h2; do
    [ "$("$keys/ssh" "$host" echo reached)" = reached ] || skip "ssh cannot log in to the local sshd ($host)"
done

ln -s "$KALVON" "$SCRATCH/bin/kalvon"
export PATH="$SCRATCH/bin:$PATH" FAKE_FFMPEG_HANG="" FAKE_FFMPEG_FAIL=""

# The library: albums that all hold 01.flac and more (a flat output could keep one of each), two
# discs of one name in every live album, and a .mp3 and a .wav beside a .flac of the same name
# in every third album, which even -keep-tree must refuse.
library=()
for artist in "Anna Vale" "Bright Orchard" "Common Tides" "Delta Nine" "Echo Park" "Far & Wide"; do
    for album in "First Light" "Second Wind" "Late Hours"; do
        for track in 01 02 03 04 05 06 07 08 09 10 11 12; do
            library+=("m/$artist/$album/$track.flac")
        done
    done
    library+=("m/$artist/Late Hours/03.mp3" "m/$artist/Late Hours/07.wav")
    for disc in "Disc 1" "Disc 2"; do
        for track in 01 02 03 04 05; do
            library+=("m/$artist/Live/$disc/$track.flac")
        done
    done
done
library+=(m/01.flac)
case_dir library "${library[@]}"
in=$PWD/m
printf "$in/%s\n" "${library[@]#m/}" >all-files

# One run over the tree: what it would encode and what it refuses ("INPUT<tab>ERROR").
out=$PWD/whole
run -input "$in" -output "$out" -keep-tree -dry-run
sed -n 's/^  \(.*\) -> .* (refused: \(.*\))$/\1\t\2/p' <<<"$OUT" >one-run-refusals
grep -v ' (refused: ' <<<"$OUT" | sed -n 's/^  \(.*\) -> .*/\1/p' >one-run-encodes
expect_eq "one run refuses each .mp3 and .wav beside its .flac" 12 "$(wc -l <one-run-refusals)"

# recipe OUTPUT: the README's command over two hosts, one share at a time on each, the remote
# environment finding kalvon and the fake encoder (and a sanitizer build its options); sets
# STATUS.
recipe() {
    local variable env=()
    for variable in PATH FAKE_FFMPEG_DIR FAKE_FFMPEG_TEMPLATE FAKE_FFMPEG_HANG FAKE_FFMPEG_FAIL \
        ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
        env+=(--env "$variable")
    done
    HOME=$SCRATCH/home parallel --ssh "$keys/ssh" --sshlogin h1,h2 -j1 --joblog "$1.jobs.log" "${env[@]}" \
        kalvon -input "$in" -output "$1" -keep-tree -update -shard {}/3 -report "$1/.report-{}.jsonl" \
        ::: 1 2 3 </dev/null >"$1.out" 2>"$1.err"
    STATUS=$?
    return "$STATUS"
}

# encoded_inputs: the input of every encoder call since the log was cleared, one per line.
encoded_inputs() {
    for call in "$FAKE_FFMPEG_DIR"/calls/*; do
        [ -e "$call" ] && sed -n 2p "$call"
    done
}

# reported OUTPUT FILTER: FILTER applied to every file's line of the three reports.
reported() {
    jq -r "select(.summary | not) | $2" "$1"/.report-{1,2,3}.jsonl
}

# jobs_failed OUTPUT: how many shares the joblog records as failed.
jobs_failed() {
    awk -F'\t' 'NR > 1 && ($7 != 0 || $8 != 0)' "$1.jobs.log" | wc -l
}

# A refusal fails its share, as it fails one run: the status counts the shares whose report
# holds one.
recipe "$out"
expect_status "$(jq -s 'map(select(.summary and .summary.refused + .summary.failed > 0)) | length' \
    "$out"/.report-{1,2,3}.jsonl)" "the recipe over the whole library"
encoded_inputs >whole.encoded
expect_eq "no file encoded twice" "" "$(sort whole.encoded | uniq -d)"
expect_same_lines "the shares encode what one run encodes" one-run-encodes whole.encoded
reported "$out" .input >whole.reported
expect_same_lines "the reports together name every file once" all-files whole.reported
reported "$out" 'select(.status == "refused") | [.input, .error] | @tsv' >whole.refusals
expect_same_lines "the shares refuse what one run refuses" one-run-refusals whole.refusals
expect_eq "each report ends with its summary" 3 "$(cat "$out"/.report-{1,2,3}.jsonl | jq -s 'map(select(.summary)) | length')"
expect_eq "both hosts ran shares" "h1
h2" "$(awk -F'\t' 'NR > 1 { print $2 }' "$out.jobs.log" | sort -u)"
expect_eq "the joblog holds three shares, as many failed" "3 $STATUS" "$(($(wc -l <"$out.jobs.log") - 1)) $(jobs_failed "$out")"
expect_eq "the shares' error output" "" "$(grep -v 'is also the target of' "$out.err")"

# The clashes settled, a host dies in one share (its kalvon killed while an encode hangs) and
# another share has a file that fails: two shares failed.
cut -f 1 one-run-refusals | while read -r file; do rm -- "$file"; done
grep -vxFf <(cut -f 1 one-run-refusals) all-files >settled-files

# share_of FILE: the share of 3 that converts FILE.
share_of() {
    local k
    for k in 1 2 3; do
        "$KALVON" -input "$in" -output "$PWD/one" -keep-tree -shard "$k/3" -dry-run </dev/null |
            grep -qF -- "  $1 -> " && echo "$k" && return
    done
}

out=$PWD/died
hung="$in/Common Tides/Second Wind/05.flac"
hung_share=$(share_of "$hung")
failed=""
while read -r file; do
    share=$(share_of "$file")
    [ -n "$share" ] && [ "$share" != "$hung_share" ] && failed=$file && break
done <one-run-encodes
[ -n "$hung_share" ] && [ -n "$failed" ] || fail "no file found for each share: '$hung_share' '$failed'"
rm -rf "$FAKE_FFMPEG_DIR/calls" "$FAKE_FFMPEG_DIR/hanging"
FAKE_FFMPEG_HANG=$hung FAKE_FFMPEG_FAIL=$failed recipe "$out" &
recipe_pid=$!
wait_until 300 compgen -G "$FAKE_FFMPEG_DIR/hanging/*" >/dev/null || fail "the encode of $hung never started"
for marker in "$FAKE_FFMPEG_DIR"/hanging/*; do
    encoder=${marker##*/}
    dying=$(awk '$1 == "PPid:" { print $2 }' "/proc/$encoder/status")
    expect_eq "the hanging encoder's parent" kalvon "$(cat "/proc/$dying/comm")"
    kill -KILL "$dying"
done
wait "$recipe_pid"
STATUS=$?
expect_status 2 "a share killed and a share with a failure"
expect_eq "the joblog records two failed shares" 2 "$(jobs_failed "$out")"
: >died.missing
while read -r file; do
    target=$out/${file#"$in/"}
    [ -f "${target%.*}.opus" ] || printf '%s\n' "$file" >>died.missing
done <one-run-encodes
grep -qxF "$hung" died.missing || fail "the hung file has a target"
grep -qxF "$failed" died.missing || fail "the failed file has a target"

# Running the recipe again (a minute later, for what the dead run left) converts only what is
# missing, and leaves nothing of the dead run.
rm -rf "$FAKE_FFMPEG_DIR/calls"
find "$out" -name '.*.kalvon-*' -exec touch -d '2 minutes ago' {} +
recipe "$out"
expect_status 0 "the recipe again; its error output: $(cat "$out.err")"
encoded_inputs >again.encoded
expect_same_lines "the re-run encodes exactly the missing files" died.missing again.encoded
reported "$out" .input >again.reported
expect_same_lines "the re-run's reports name every file once" settled-files again.reported
expect_eq "the re-run's statuses" "converted $(wc -l <died.missing)
up to date $(($(wc -l <one-run-encodes) - $(wc -l <died.missing)))" \
    "$(reported "$out" .status | sort | uniq -c | awk '{ count = $1; sub(/^ *[0-9]+ /, ""); print $0, count }')"
while read -r file; do
    target=$out/${file#"$in/"}
    target=${target%.*}.opus
    [ "$(encoded_from "$target")" = "encoded $file" ] || printf '%s\n' "$target"
done <one-run-encodes >wrong-targets
expect_eq "every target made from its own file" "" "$(head -n 5 wrong-targets)"
expect_eq "no temporary left behind" "" "$(find "$out" -name '.*.kalvon-*')"

finish
