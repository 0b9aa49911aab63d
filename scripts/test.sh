#!/usr/bin/env bash
# Sets up, builds and runs every test: once in Release, with the benchmarks and the load
# generator, then once more built headless (without QtGui and QtWidgets) with AddressSanitizer
# and UndefinedBehaviorSanitizer, so that memory faults fail the run and both builds of the
# server pass the same suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" test
for package in tests/browser tests/conformance tests/events bench/peer; do
    (cd "$root/$package" && npm ci --no-audit --no-fund --loglevel=error)
done

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DGRELLOW_BENCH=ON
(cd "$root/build" && ctest --output-on-failure)

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELLOW_SANITIZE=ON \
    -DGRELLOW_HEADLESS=ON
(cd "$root/build-sanitize" && ctest --output-on-failure)
