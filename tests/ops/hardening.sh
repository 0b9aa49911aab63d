#!/usr/bin/env bash
# The built executable carries the hardening Debian's dpkg-buildflags gives: a position-independent
# executable, the stack protector, fortified C library calls, read-only relocations and immediate
# binding, as Debian's own hardening-check reads them from the file.
source "$(dirname "$0")/common.sh"
server=$1

command -v hardening-check >/dev/null || skip "hardening-check (Debian's devscripts) is not installed"
# Control-flow protection (-fcf-protection) is not among Debian 12's default flags.
hardening-check --nocfprotection "$server" >"$work/report" 2>&1
status=$?
cat "$work/report"
[ "$status" -eq 0 ] || fail "hardening-check found a protection missing"
