#!/usr/bin/env bash
# The deployed logrotate configuration, run for real by logrotate against the running server
# while page requests keep writing numbered lines: every line must land exactly once, in order,
# the earlier ones in the renamed file and the later ones in the new file. The configuration
# tells each log's server through its unit: a stand-in for systemctl passes the default unit's
# reload on as SIGHUP and shows which units were asked for; a world of the template that is not
# running is left alone, and a reload that fails fails the rotation.
source "$(dirname "$0")/server.sh"
deployed=$(dirname "$0")/../../deploy/logrotate/grellow-server

logrotate --debug --state "$work/debug.state" "$deployed" 2>"$work/debug.out" ||
    fail "logrotate --debug rejects the configuration: $(cat "$work/debug.out")"
for pattern in /var/log/grellow/grellow.log "/var/log/grellow-\*/grellow.log"; do
    grep -q "rotating pattern: .*$pattern" "$work/debug.out" ||
        fail "the configuration does not rotate $pattern: $(cat "$work/debug.out")"
done

mkdir -p "$work/log/grellow" "$work/log/grellow-10002" "$work/bin"
log="$work/log/grellow/grellow.log"
instance_log="$work/log/grellow-10002/grellow.log"
echo "a line of the world on port 10002" >"$instance_log"
start_server "$log"

# The same configuration for logs here.
sed -e "s|/var/log/|$work/log/|g" "$deployed" >"$work/logrotate.conf"
export SYSTEMCTL_CALLS=$work/systemctl-calls SERVER_PID=$server_pid ACTIVE_INSTANCE=
cat >"$work/bin/systemctl" <<'SYSTEMCTL'
#!/bin/sh
echo "$*" >>"$SYSTEMCTL_CALLS"
case "$1 $2" in
    "is-active --quiet") [ "$3" = grellow.service ] && kill -0 "$SERVER_PID" 2>/dev/null ||
                         [ "$3" = "$ACTIVE_INSTANCE" ] ;;
    "reload grellow.service") kill -HUP "$SERVER_PID" ;;
    *) echo "Job for $2 failed." >&2; exit 1 ;;
esac
SYSTEMCTL
chmod +x "$work/bin/systemctl"
export PATH="$work/bin:$PATH"

/usr/bin/python3 - "$work/rotated" >"$work/sent" <<'SENDER' &
import http.client, os, sys
rotated = sys.argv[1]
after = 0
for number in range(100000):
    connection = http.client.HTTPConnection("127.0.0.1", 10001, timeout=5)
    connection.request("GET", f"/rotation-check-{number}")
    connection.getresponse().read()
    connection.close()
    if os.path.exists(rotated):
        after += 1
        if after == 300:
            break
print(number + 1)
SENDER
sender=$!

for _ in $(seq 200); do
    [ "$(grep -c rotation-check "$log")" -ge 300 ] && break
    sleep 0.05
done
logrotate --force --state "$work/state" "$work/logrotate.conf" || fail "logrotate failed"
touch "$work/rotated"
wait "$sender" || fail "the page requests failed"
sent=$(cat "$work/sent")
stop_server

[ -f "$log.1" ] || fail "no rotated file $log.1: $(ls "$work/log")"
before=$(grep -c rotation-check "$log.1")
after=$(grep -c rotation-check "$log")
[ "$before" -gt 0 ] && [ "$after" -gt 0 ] || fail "lines before: $before, after: $after"
cat "$log.1" "$log" | sed -n 's/.*GET \/rotation-check-\([0-9]*\) .*/\1/p' >"$work/numbers"
seq 0 $((sent - 1)) | cmp -s - "$work/numbers" || fail "lines lost, doubled or out of order: $sent sent, $(wc -l <"$work/numbers") logged"
grep -q "Stopped listening" "$log" || fail "the last line is not in the new file"
[ -f "$instance_log.1" ] || fail "the world's log on port 10002 was not rotated: $(ls "$work/log"/*)"
grep -qx "is-active --quiet grellow@10002.service" "$work/systemctl-calls" ||
    fail "the rotation did not ask for grellow@10002.service: $(cat "$work/systemctl-calls")"
grep -q "reload grellow@" "$work/systemctl-calls" &&
    fail "a world that is not running was reloaded: $(cat "$work/systemctl-calls")"
echo "$sent requests: $before lines in the renamed file, $after in the new one"

# A world of the template running, whose reload fails: the rotation fails, and says why.
echo "another line" >"$instance_log"
ACTIVE_INSTANCE=grellow@10002.service logrotate --force --state "$work/state2" "$work/logrotate.conf" \
    2>"$work/failed.out" && fail "logrotate succeeded although the reload failed"
grep -q "Job for grellow@10002.service failed" "$work/failed.out" ||
    fail "the failed reload is not shown: $(cat "$work/failed.out")"
echo "a failed reload of grellow@10002.service fails the rotation"
