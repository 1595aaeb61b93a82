#!/usr/bin/env bash
# The set-up's package installs, against a fake apt-get: they wait while another package
# manager holds a lock (apt's own wait for dpkg's lock asked for, the lists' lock tried again)
# rather than failing, and fail at once, with apt's words, for any other reason.
source "$E2E_DIR/lib.sh"
setup=$E2E_DIR/../../scripts/setup.sh

mkdir bin
# apt-get fails with a held lock while $LOCKED_TIMES, counted down in its log, lasts, and then
# with $APT_FAILURE if set; each call is logged with its arguments.
cat >bin/apt-get <<'FAKE'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$SCRATCH/apt.log"
left=$(cat "$SCRATCH/locked" 2>/dev/null || echo 0)
if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$SCRATCH/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
    exit 100
fi
if [ -n "${APT_FAILURE:-}" ]; then
    echo "E: $APT_FAILURE" >&2
    exit 100
fi
FAKE
printf '#!/bin/sh\nexit 1\n' >bin/dpkg-query # Nothing is installed.
printf '#!/bin/sh\nexec "$@"\n' >bin/sudo
chmod +x bin/*
export SCRATCH

# install PACKAGE...: install_missing as run.sh and test.sh call it; sets ERR and STATUS.
install() {
    rm -f apt.log
    (PATH="$SCRATCH/bin:$PATH" && source "$setup" && install_missing "$@") 2>"$SCRATCH/.err"
    STATUS=$?
    read_file ERR "$SCRATCH/.err"
}

echo 2 >locked
install ffmpeg jq
expect_status 0 "while the lists are locked"
expect_eq "tried again until the lock was free" "3 1" \
    "$(grep -c '^-o DPkg::Lock::Timeout=[0-9]* update -qq$' apt.log) $(grep -c ' install -y -qq --no-install-recommends ffmpeg jq$' apt.log)"
expect_eq "quiet" "" "$ERR"

APT_FAILURE="Unable to locate package nosuch" install nosuch
expect_status 1 "another failure"
expect_eq "tried once" "1" "$(wc -l <apt.log)"
expect_eq "apt's words" "Installing nosuch failed:
E: Unable to locate package nosuch
" "$ERR"

finish
