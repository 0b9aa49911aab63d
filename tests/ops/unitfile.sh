#!/usr/bin/env bash
# The systemd units as systemd reads them: the service and its socket, the template pair for one
# world per port, and the lobby's. systemd-analyze verify checks every setting, and that the
# command exists: the units name the installed executables, so the copies checked here name the
# ones just built (without a lobby built, the server stands in for it: only its name is checked
# then). The units must be able to run side by side, and the exposure score of the sandboxing
# must stay as docs/operations.md says.
source "$(dirname "$0")/common.sh"
source_dir=$1
server=$2
lobby=${3:-$server}

for unit in grellow.service grellow.socket grellow@.service grellow@.socket grellow-lobby.service; do
    sed -e "s|^ExecStart=grellow-server |ExecStart=$server |" \
        -e "s|^ExecStart=grellow-lobby |ExecStart=$lobby |" "$source_dir/deploy/$unit" >"$work/$unit"
done
for service in grellow.service grellow@.service grellow-lobby.service; do
    grep -q "^ExecStart=/" "$work/$service" || fail "no ExecStart naming the executable in $service"
done
# A template is checked as one of its instances. A setting systemd cannot parse is only a
# warning to it, and a failure here.
(cd "$work" && systemd-analyze verify grellow.socket grellow.service grellow@10002.socket \
    grellow@10002.service grellow-lobby.service) >"$work/verify" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify")"
[ ! -s "$work/verify" ] || fail "systemd-analyze verify warns: $(cat "$work/verify")"

# A unit with DynamicUser= owns its state, log and runtime directories: one that is, or lies
# within, another unit's cannot be set up while that one runs (status 238/STATE_DIRECTORY). The
# default world, two worlds of the template and the lobby, with their directories as systemd
# makes them.
for unit in grellow.service grellow@10002.service grellow@10003.service grellow-lobby.service; do
    instance=${unit#*@}
    sed -n "s/^\(State\|Logs\|Runtime\|Cache\|Configuration\)Directory=\(.*\)/\1 \2/p" \
        "$work/${unit/@*./@.}" | sed "s/%i/${instance%.service}/g" |
        while read -r kind directories; do
            for directory in $directories; do
                echo "$kind:$directory $unit"
            done
        done
done | awk '{ dirs[NR] = $1; units[NR] = $2 }
    END { for (i in dirs) for (j in dirs) if (units[i] != units[j] && index(dirs[j] "/", dirs[i] "/") == 1)
              print dirs[j] " of " units[j] " is within " dirs[i] " of " units[i] }' |
    sort -u >"$work/nested"
[ ! -s "$work/nested" ] || fail "units that cannot run side by side: $(cat "$work/nested")"

systemd-analyze security --offline=true "$work/grellow.service" >"$work/security" 2>&1
score=$(sed -n 's/.*Overall exposure level for grellow.service: \([0-9.]*\).*/\1/p' "$work/security")
tr '\n' ' ' <"$source_dir/docs/operations.md" | grep -q "exposure level of $score " ||
    fail "exposure level $score is not the one in docs/operations.md"
echo "systemd-analyze security: $score"
