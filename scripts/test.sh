#!/usr/bin/env bash
# Sets up, builds and runs every test: once in Release, with the benchmarks and the load
# generator, then once more built with AddressSanitizer and UndefinedBehaviorSanitizer so that
# memory faults fail the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" test
for package in tests/browser tests/conformance tests/events bench/peer; do
    (cd "$root/$package" && npm ci --no-audit --no-fund --loglevel=error)
done

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DGRELLOW_BENCH=ON
(cd "$root/build" && ctest --output-on-failure)

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELLOW_SANITIZE=ON
(cd "$root/build-sanitize" && ctest --output-on-failure)
