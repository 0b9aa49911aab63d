#!/usr/bin/env bash
# Sets up, builds in Release and starts the server on port 10001. Its log, grellow.log, is
# written in run/; stop it with Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/server/grellow-server"
