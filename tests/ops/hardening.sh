#!/usr/bin/env bash
# The built executable carries the hardening Debian's dpkg-buildflags gives (a position-independent
# executable, the stack protector, fortified C library calls, read-only relocations and immediate
# binding), as Debian's own hardening-check reads them from the file; and control-flow and
# stack-clash protection, as every C++ unit's debug information records the compiler's options.
# hardening-check cannot see those two here: it finds stack-clash probes only in a function with a
# frame over a page, and the control-flow mark is one the linker gives only when every object
# linked has it, which Debian 12's C library start files (Scrt1.o, crti.o, crtn.o) do not.
source "$(dirname "$0")/common.sh"
server=$1

command -v hardening-check >/dev/null || skip "hardening-check (Debian's devscripts) is not installed"
hardening-check --nocfprotection "$server" >"$work/report" 2>&1
status=$?
cat "$work/report"
[ "$status" -eq 0 ] || fail "hardening-check found a protection missing"

# This project's units are C++20; a sanitizer build also links in a unit of GCC's own runtime
# (C++14), built as GCC ships it.
readelf --debug-dump=info "$server" 2>/dev/null | sed -n 's/.*DW_AT_producer.*: \(GNU C++20 .*\)/\1/p' |
    sort -u >"$work/producers"
[ -s "$work/producers" ] || fail "no C++ units in the debug information of $server"
for option in -fstack-clash-protection -fcf-protection; do
    grep -v -e "$option" "$work/producers" >"$work/without" &&
        fail "units compiled without $option: $(head -3 "$work/without")"
done
echo "$(wc -l <"$work/producers") compiler invocations, all with -fstack-clash-protection and -fcf-protection"
