#!/usr/bin/env bash
# Debian's own checker on the packages the package test built: no error and no warning, pedantic
# and experimental checks included. Its informational notes are printed, not failed on.
source "$(dirname "$0")/common.sh"
build=$1

command -v lintian >/dev/null || skip "lintian is not installed"
packages=("$build"/package/*.deb "$build"/package/*.ddeb)
[ -f "${packages[0]}" ] || fail "no package in $build/package: the package test builds it"
lintian -EvIL +pedantic --fail-on error,warning "${packages[@]}" >"$work/lintian" 2>&1
status=$?
grep -v "^N: " "$work/lintian"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
