#!/usr/bin/env bash
# Builds the fuzz targets with clang into the given folder; skips (77) without clang or libFuzzer.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$1
clang=$(command -v clang++ || true)
if [ -z "$clang" ]; then
    echo "SKIP: clang++ is not installed (Debian: clang, libclang-rt-14-dev)"
    exit 77
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$clang" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
    echo "SKIP: clang++ cannot link libFuzzer (Debian: libclang-rt-14-dev)"
    exit 77
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$clang" "${launcher[@]}" >/dev/null
cmake --build "$build_dir"
