#!/usr/bin/env bash
# Installs what is missing, builds kalvon and runs it with the given options.
KALVON_PACKAGES="cmake make g++ libgtest-dev ffmpeg"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
build_kalvon "$repo/build" >/dev/null
exec "$repo/build/kalvon" "$@"
