#!/usr/bin/env bash
# The deployed logrotate configuration, run for real by logrotate against the running server
# while page requests keep writing numbered lines: every line must land exactly once, in order,
# the earlier ones in the renamed file and the later ones in the new file.
source "$(dirname "$0")/server.sh"
deployed=$(dirname "$0")/../../deploy/logrotate/grellow-server

logrotate --debug --state "$work/debug.state" "$deployed" 2>"$work/debug.out" ||
    fail "logrotate --debug rejects the configuration: $(cat "$work/debug.out")"
grep -q "rotating pattern: /var/log/grellow/grellow.log" "$work/debug.out" ||
    fail "the configuration does not rotate /var/log/grellow/grellow.log"

mkdir "$work/log"
log="$work/log/grellow.log"
start_server "$log"

# The same configuration for this log, told to the server by process id instead of the unit.
sed -e "s|/var/log/grellow/grellow.log|$log|" \
    -e "s|systemctl reload grellow.service|kill -HUP $server_pid|" "$deployed" >"$work/logrotate.conf"
grep -q "kill -HUP $server_pid" "$work/logrotate.conf" || fail "no reload command to replace"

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
echo "$sent requests: $before lines in the renamed file, $after in the new one"
