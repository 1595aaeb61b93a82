# Sourced by run.sh and test.sh: installs missing Debian packages and builds kalvon, both
# quietly, showing their log only when they fail.
set -eu
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# apt_get ARGS...: apt-get as root or with sudo, in the C locale. While another package manager
# holds a lock it waits, up to 5 minutes a command: apt itself waits for dpkg's lock, and the lock
# of the package lists, which it does not wait for, is tried again every second.
apt_get() {
    local sudo="" deadline=$((SECONDS + 300)) errors status
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    errors=$(mktemp)
    while :; do
        status=0
        $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout=$((deadline - SECONDS)) "$@" 2>"$errors" || status=$?
        [ "$status" -ne 0 ] && grep -q '^E: Could not get lock' "$errors" && [ "$SECONDS" -lt "$deadline" ] || break
        sleep 1
    done
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
}

# install_missing PACKAGE...: installs those of the packages that are missing, as root or
# with sudo.
install_missing() {
    local missing=() package
    for package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    local log
    log=$(mktemp)
    if ! { apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"; } \
        >"$log" 2>&1 </dev/null; then
        echo "Installing ${missing[*]} failed:" >&2
        tail -n 40 "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
}

# build_kalvon DIR TARGET [CMAKE ARGS...]: configures DIR once (a Release build unless the
# arguments say otherwise) and builds TARGET, "all" for everything. The log is DIR/build.log.
build_kalvon() {
    local dir=$1 target=$2
    shift 2
    mkdir -p "$dir"
    if ! { [ -f "$dir/CMakeCache.txt" ] || cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"; } \
        >"$dir/build.log" 2>&1 || ! cmake --build "$dir" -j "$(nproc)" --target "$target" >>"$dir/build.log" 2>&1; then
        echo "The build in $dir failed; the end of $dir/build.log:" >&2
        tail -n 40 "$dir/build.log" >&2
        exit 1
    fi
}
