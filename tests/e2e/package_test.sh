#!/usr/bin/env bash
# The Debian package made by cpack from the build: its name, its fields (ffmpeg and the
# libraries the binary links among the dependencies, bash-completion recommended), exactly the files a user needs, and a
# binary from it that runs like the built one.
source "$E2E_DIR/lib.sh"
need cpack dpkg-deb dpkg-shlibdeps file
build=$(dirname "$KALVON")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$SCRATCH/package" >"$SCRATCH/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$SCRATCH/cpack.log")"
deb=$SCRATCH/package/kalvon_${version}_$arch.deb
[ -f "$deb" ] || fail "no kalvon_${version}_$arch.deb among: $(ls "$SCRATCH/package")"

field() {
    dpkg-deb -f "$deb" "$1"
}
expect_eq "Package" kalvon "$(field Package)"
expect_eq "Version" "$version" "$(field Version)"
expect_eq "Architecture" "$arch" "$(field Architecture)"
expect_eq "Section" sound "$(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for package in ffmpeg libc6 libstdc++6; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
expect_eq "Recommends" bash-completion "$(field Recommends)"

expect_eq "contents" "./usr/bin/kalvon
./usr/share/bash-completion/completions/kalvon
./usr/share/doc/kalvon/copyright
./usr/share/man/man1/kalvon.1.gz" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
expect_eq "modes and owners" "-rwxr-xr-x root/root ./usr/bin/kalvon" \
    "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/kalvon" { print $1, $2, $6 }')"

dpkg-deb -x "$deb" "$SCRATCH/root"
repo=$E2E_DIR/../..
cmp -s "$repo/completion/kalvon.bash" "$SCRATCH/root/usr/share/bash-completion/completions/kalvon" ||
    fail "packaged completion differs from completion/kalvon.bash"
gzip -dc "$SCRATCH/root/usr/share/man/man1/kalvon.1.gz" | cmp -s "$repo/man/kalvon.1" - ||
    fail "packaged manual page differs from man/kalvon.1"
cmp -s "$repo/packaging/copyright" "$SCRATCH/root/usr/share/doc/kalvon/copyright" ||
    fail "packaged copyright differs from packaging/copyright"
run -h
help=$OUT
KALVON=$SCRATCH/root/usr/bin/kalvon run -h
expect_eq "packaged binary's help" "$help" "$OUT"

finish
