# Sourced by run.sh and test.sh: installs those of the Debian packages in KALVON_PACKAGES
# that are missing, and defines build_kalvon.
set -eu
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing=()
for package in $KALVON_PACKAGES; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing ${missing[*]}" >&2
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# build_kalvon DIR [CMAKE ARGS...]: configures once, then builds incrementally.
build_kalvon() {
    local dir=$1
    shift
    [ -f "$dir/CMakeCache.txt" ] || cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >&2
    cmake --build "$dir" -j "$(nproc)" >&2
}
