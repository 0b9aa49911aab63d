#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its committed corpus: run.sh BUILD_DIR TARGET SECONDS.
# New inputs go to a scratch folder, so the committed corpus stays as it is; a crash leaves its
# input in BUILD_DIR/artifacts and fails the test.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$1 target=$2 seconds=$3
executable=$build_dir/fuzz-$target
if [ ! -x "$executable" ]; then
    echo "SKIP: $executable was not built (no clang with libFuzzer)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build_dir/artifacts"
"$executable" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build_dir/artifacts/$target-" \
    "$scratch" "$source_dir/corpus/$target"
