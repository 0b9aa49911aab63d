# Sourced by the tests that run the real server. Defines:
#   start_server LOG ARGS…   starts the server headless in $work, logging to LOG, under the
#                            command in $launch if set; waits until it listens; sets server_pid
#   stop_server              SIGTERM, then fails unless the server exits with status 0
#   get PATH                 the body of http://127.0.0.1:10001PATH ("" on failure)
#   status_of PATH           the HTTP status of the same
# and what common.sh defines.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
server=$1
server_pid=
launch=

start_server() {
    local log=$1
    shift
    (cd "$work" && exec $launch env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$server" --log "$log" "$@" >"$work/stdout" 2>"$work/stderr") &
    server_pid=$!
    background+=("$server_pid")
    for _ in $(seq 200); do
        grep -q "Server is listening" "$log" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "the server did not start listening: $(cat "$work/stderr")"
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid"
    local status=$?
    background=("${background[@]/#$server_pid/}")
    server_pid=
    [ "$status" -eq 0 ] || fail "server exited with status $status: $(cat "$work/stderr")"
}

get() {
    curl -s --max-time 5 "http://127.0.0.1:10001$1"
}

status_of() {
    curl -s --max-time 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:10001$1"
}
