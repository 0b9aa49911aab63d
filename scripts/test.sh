#!/usr/bin/env bash
# Sets up, builds and runs every test: once in Release, then once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer so that memory faults fail the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" test
(cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && ctest --output-on-failure)

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELLOW_SANITIZE=ON
(cd "$root/build-sanitize" && ctest --output-on-failure)
