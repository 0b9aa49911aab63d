#!/usr/bin/env bash
# The systemd unit as systemd reads it. systemd-analyze verify checks every setting, and that the
# command exists: the unit names the installed executable, so the copy checked here names the
# one just built. The exposure score of the sandboxing must stay as docs/operations.md says.
source "$(dirname "$0")/common.sh"
source_dir=$1
server=$2

sed "s|^ExecStart=grellow-server |ExecStart=$server |" "$source_dir/deploy/grellow.service" \
    >"$work/grellow.service"
grep -q "^ExecStart=$server " "$work/grellow.service" || fail "no ExecStart=grellow-server to check"
systemd-analyze verify "$work/grellow.service" || fail "systemd-analyze verify"

systemd-analyze security --offline=true "$work/grellow.service" >"$work/security" 2>&1
score=$(sed -n 's/.*Overall exposure level for grellow.service: \([0-9.]*\).*/\1/p' "$work/security")
tr '\n' ' ' <"$source_dir/docs/operations.md" | grep -q "exposure level of $score " ||
    fail "exposure level $score is not the one in docs/operations.md"
echo "systemd-analyze security: $score"
