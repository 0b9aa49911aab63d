#!/usr/bin/env bash
# Configures and builds into the given directory; further arguments go to CMake.
set -euo pipefail
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
