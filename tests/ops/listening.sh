#!/usr/bin/env bash
# Where the real executable listens: every address, IPv6 as well as IPv4, by default; the
# addresses of --listen, with /metrics apart on --metrics-listen; and, under systemd's own
# systemd-socket-activate, the sockets it hands over (the one named "metrics" serving only health
# and metrics), with READY=1 and STOPPING=1 told to NOTIFY_SOCKET. Free ports on loopback.
source "$(dirname "$0")/server.sh"

status_at() {
    curl -s --max-time 5 -o /dev/null -w '%{http_code}' "http://$1$2"
}

expect_status() {
    local got
    got=$(status_at "$1" "$2")
    [ "$got" = "$3" ] || fail "http://$1$2 answered $got, not $3"
}

# Every address on the port: loopback over IPv4 and IPv6.
port=$(free_port)
start_server "$work/all.log" --port "$port"
expect_status "127.0.0.1:$port" / 200
expect_status "[::1]:$port" / 200
stop_server

# Only the addresses asked for; the metrics on an address of their own.
game=$(free_port)
metrics_port=$(free_port)
start_server "$work/listen.log" --listen "[::1]:$game" --metrics-listen "127.0.0.1:$metrics_port"
grep -q "Server is listening on \[::1\]:$game$" "$work/listen.log" || fail "listening line: $(cat "$work/listen.log")"
grep -q "Metrics are served on 127.0.0.1:$metrics_port$" "$work/listen.log" || fail "no metrics line"
expect_status "[::1]:$game" / 200
expect_status "[::1]:$game" /metrics 404
expect_status "[::1]:$game" /healthz 200
expect_status "127.0.0.1:$game" / 000
expect_status "127.0.0.1:$metrics_port" /metrics 200
expect_status "127.0.0.1:$metrics_port" / 404
stop_server

# Sockets handed over, as by systemd; the service manager told when the server is ready and when
# it stops.
activate=$(command -v systemd-socket-activate) || {
    echo "SKIP: systemd-socket-activate is not installed (bash scripts/setup.sh test installs systemd)"
    exit 77
}
/usr/bin/python3 - "$work/notify" >"$work/notified" <<'EOF' &
import socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind(sys.argv[1])
while True:
    message = listener.recv(4096).decode()
    print(message.replace("\n", " "), flush=True)
EOF
background+=($!)
for _ in $(seq 100); do [ -S "$work/notify" ] && break; sleep 0.05; done
game=$(free_port)
metrics_port=$(free_port)
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM NOTIFY_SOCKET="$work/notify" \
    "$activate" -E NOTIFY_SOCKET -l "127.0.0.1:$game" -l "127.0.0.1:$metrics_port" --fdname=game:metrics \
    "$server" --log "$work/activated.log" --port 1 >"$work/stdout" 2>"$work/stderr") &
server_pid=$!
background+=("$server_pid")
for _ in $(seq 100); do grep -q "Listening on 127.0.0.1:$metrics_port" "$work/stderr" && break; sleep 0.05; done
# Like systemd, systemd-socket-activate starts the service with the first connection.
expect_status "127.0.0.1:$game" / 200
grep -q "Server is listening on 127.0.0.1:$game (sockets from the service manager)$" "$work/activated.log" ||
    fail "listening line: $(cat "$work/activated.log")"
grep -q "Metrics are served on 127.0.0.1:$metrics_port$" "$work/activated.log" || fail "no metrics line"
expect_status "127.0.0.1:$game" /metrics 404
expect_status "127.0.0.1:$metrics_port" /metrics 200
expect_status "127.0.0.1:$metrics_port" / 404
grep -q "READY=1" "$work/notified" || fail "no READY=1: $(cat "$work/notified")"
stop_server
grep -q "STOPPING=1" "$work/notified" || fail "no STOPPING=1: $(cat "$work/notified")"
echo "listening: all addresses, --listen and --metrics-listen, sockets handed over: fine"
