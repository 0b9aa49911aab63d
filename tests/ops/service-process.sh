#!/usr/bin/env bash
# The process as a service manager and Agones see it: the open-files limit raised at start, and
# Ready, Health and the players counter with the world's cap told to an Agones SDK sidecar (a
# stand-in for its REST API), and Shutdown once the server has stopped.
source "$(dirname "$0")/server.sh"

sidecar_port=$(free_port)
export AGONES_SDK_HTTP_PORT=$sidecar_port
launch="prlimit --nofile=256:4096"
start_server "$work/grellow.log" --max-players 3
grep -E "^Max open files +4096 +4096 " "/proc/$server_pid/limits" ||
    fail "soft open-files limit not raised: $(grep 'open files' "/proc/$server_pid/limits")"

/usr/bin/python3 "$(dirname "$0")/agones_sidecar.py" "$sidecar_port" >"$work/sidecar" &
background+=($!)
for _ in $(seq 150); do
    [ "$(grep -c 'POST /health' "$work/sidecar")" -ge 1 ] && grep -q PATCH "$work/sidecar" && break
    sleep 0.1
done
head -1 "$work/sidecar" | grep -qx "POST /ready application/json {}" ||
    fail "no Ready first: $(cat "$work/sidecar")"
grep -qx "POST /health application/json {}" "$work/sidecar" || fail "no Health: $(cat "$work/sidecar")"
grep -q "Agones: Ready" "$work/grellow.log" || fail "Ready not logged"
grep -qx 'PATCH /v1beta1/counters/players application/json {"count":"0","capacity":"3"}' \
    "$work/sidecar" || fail "no players counter with the cap of 3: $(cat "$work/sidecar")"
stop_server
tail -1 "$work/sidecar" | grep -qx "POST /shutdown application/json {}" ||
    fail "no Shutdown last: $(cat "$work/sidecar")"
grep -q "Agones: Shutdown" "$work/grellow.log" || fail "Shutdown not logged"
