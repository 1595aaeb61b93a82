# Sourced by run.sh and test.sh: installs missing Debian packages and builds kalvon, both
# quietly, showing their log only when they fail.
set -eu
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# install_missing PACKAGE...: installs those of the packages that are missing, as root or
# with sudo.
install_missing() {
    local missing=() package
    for package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    local sudo="" log
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    log=$(mktemp)
    if ! { $sudo apt-get update -qq &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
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
