#!/usr/bin/env bash
# The systemd units as systemd reads them: the service and its socket, and the template pair for
# one world per port. systemd-analyze verify checks every setting, and that the command exists:
# the units name the installed executable, so the copies checked here name the one just built.
# The exposure score of the sandboxing must stay as docs/operations.md says.
source "$(dirname "$0")/common.sh"
source_dir=$1
server=$2

for unit in grellow.service grellow.socket grellow@.service grellow@.socket; do
    sed "s|^ExecStart=grellow-server |ExecStart=$server |" "$source_dir/deploy/$unit" >"$work/$unit"
done
for service in grellow.service grellow@.service; do
    grep -q "^ExecStart=$server " "$work/$service" || fail "no ExecStart=grellow-server in $service"
done
# A template is checked as one of its instances. A setting systemd cannot parse is only a
# warning to it, and a failure here.
(cd "$work" && systemd-analyze verify grellow.socket grellow.service grellow@10002.socket \
    grellow@10002.service) >"$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
[ ! -s "$work/verify" ] || fail "systemd-analyze verify warns: $(cat "$work/verify")"

systemd-analyze security --offline=true "$work/grellow.service" >"$work/security" 2>&1
score=$(sed -n 's/.*Overall exposure level for grellow.service: \([0-9.]*\).*/\1/p' "$work/security")
tr '\n' ' ' <"$source_dir/docs/operations.md" | grep -q "exposure level of $score " ||
    fail "exposure level $score is not the one in docs/operations.md"
echo "systemd-analyze security: $score"
