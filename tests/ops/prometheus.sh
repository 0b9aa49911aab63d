#!/usr/bin/env bash
# Debian's Prometheus scrapes the running server; its HTTP API must then hold the server's
# figures. promtool must accept the exposition, and the scrapes must not fill the log.
source "$(dirname "$0")/server.sh"
start_server "$work/grellow.log"

get /metrics >"$work/metrics.txt"
promtool check metrics <"$work/metrics.txt" || fail "promtool rejects the metrics"
[ "$(status_of /healthz)" = 200 ] || fail "/healthz is not 200 while the game runs"

port=$(free_port)
cat >"$work/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: grellow
    static_configs:
      - targets: ['127.0.0.1:10001']
CONFIG
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$port" >"$work/prometheus.out" 2>&1 &
background+=($!)

# The first value of a PromQL query's result, or nothing.
query() {
    curl -s --max-time 5 --get "http://127.0.0.1:$port/api/v1/query" --data-urlencode "query=$1" |
        /usr/bin/python3 -c 'import json, sys
result = json.load(sys.stdin)["data"]["result"]
print(result[0]["value"][1] if result else "")' 2>/dev/null
}

# Enough scrapes for a rate over them.
for _ in $(seq 300); do
    [ "$(query 'count_over_time(up{job="grellow"}[1m])')" -ge 4 ] 2>/dev/null && break
    sleep 0.1
done
[ "$(query 'up{job="grellow"}')" = 1 ] || fail "Prometheus cannot scrape the server: $(tail -5 "$work/prometheus.out")"

positive() {
    local value
    value=$(query "$1")
    /usr/bin/python3 -c "import sys; sys.exit(0 if float('$value' or 'nan') > 0 else 1)" ||
        fail "$1 is '$value', expected above 0"
}
positive 'grellow_listening'
positive 'rate(grellow_steps_total[1m])'
positive 'histogram_quantile(0.99, rate(grellow_step_duration_seconds_bucket[1m]))'
positive 'process_resident_memory_bytes'
positive 'process_open_fds'
positive 'rate(process_cpu_seconds_total[1m]) + 1'
positive 'time() - process_start_time_seconds + 1'
positive 'grellow_log_written_bytes_total'
[ "$(query 'count(grellow_clients_dropped_total)')" = 3 ] || fail "drops are not one metric with three reasons"
[ "$(query 'grellow_players_connected')" = 0 ] || fail "players connected without any client"

grep -q "/metrics\|/healthz" "$work/grellow.log" && fail "scrapes and health checks were logged"
stop_server
