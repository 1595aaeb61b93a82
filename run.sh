#!/usr/bin/env bash
# Installs what running kalvon needs, builds the program alone (in build-run/, without a word
# unless the build fails) and runs it with the given options.
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
install_missing cmake make g++ ffmpeg
build_kalvon "$repo/build-run" kalvon -DKALVON_TESTS=OFF
exec "$repo/build-run/kalvon" "$@"
