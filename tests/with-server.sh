#!/usr/bin/env bash
# with-server.sh <server executable> <command…>
# Runs the command while the server runs headless in a fresh working directory, then stops the
# server. The command's exit status is the result; a server that fails to stop cleanly fails too.
set -uo pipefail
server=$1
shift
dir=$(mktemp -d)
trap 'kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
(cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$server" >"$dir/stdout" 2>"$dir/stderr") &
pid=$!
for _ in $(seq 100); do
    grep -q "Server is listening" "$dir/grellow.log" 2>/dev/null && break
    sleep 0.1
done
"$@"
status=$?
kill -TERM "$pid"
wait "$pid"
server_status=$?
if [ "$server_status" -ne 0 ]; then
    echo "server exited with status $server_status" >&2
    cat "$dir/stderr" >&2
    [ "$status" -eq 0 ] && status=$server_status
fi
exit "$status"
