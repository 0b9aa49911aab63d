#!/usr/bin/env bash
# Measures how often a new life ends on a trail within 1.5 s, with the server's default respawn
# rule and with --fair-respawn: the same bots of the load generator, the same seed, the same
# length of play, one run each. Prints one line a rule and writes bench/results/respawn.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bots=40 seconds=25 seed=7
server="$root/build/server/grellow-server"
loadgen="$root/build-loadgen/grellow-loadgen"
usage="usage: respawn.sh [--bots N] [--seconds S] [--seed K] [--server PATH] [--loadgen PATH]
Builds nothing: build the server (scripts/build.sh build) and the load generator
(cmake -S bench/loadgen -B build-loadgen && cmake --build build-loadgen) first.
Listens on port 10001: run it where nothing else does (e.g. unshare -n)."
while [ $# -gt 0 ]; do
    case $1 in
        --bots) bots=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --server) server=$2; shift 2 ;;
        --loadgen) loadgen=$2; shift 2 ;;
        -h|--help) echo "$usage"; exit 0 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
for program in "$server" "$loadgen"; do
    [ -x "$program" ] || { echo "respawn.sh: $program is missing" >&2; echo "$usage" >&2; exit 2; }
done
(cd "$root/bench/respawn" && [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

# One run: the server with the given options, the bots and the observer for the same seconds.
measure() {
    (cd "$work" && exec "$server" --no-sent-log --log "$work/grellow.log" "$@" >/dev/null 2>&1) &
    server_pid=$!
    for _ in $(seq 50); do
        curl -sf http://127.0.0.1:10001/healthz >/dev/null && break
        sleep 0.1
    done
    "$loadgen" --clients "$bots" --duration "$((seconds + 2))" --warmup 0 --seed "$seed" \
        --protocol events >/dev/null 2>&1 &
    local loadgen_pid=$!
    sleep 1
    node "$root/bench/respawn/observer.mjs" "$seconds"
    wait "$loadgen_pid" || true
    kill "$server_pid"
    wait "$server_pid" || true
    server_pid=""
}

mkdir -p "$root/bench/results"
{
    echo "| rule | respawns | ended on a trail within 1.5 s | share |"
    echo "| --- | --- | --- | --- |"
    for rule in default fair; do
        options=()
        [ "$rule" = fair ] && options=(--fair-respawn)
        result=$(measure "${options[@]}")
        echo "$rule: $result" >&2
        node -p 'const r = JSON.parse(process.argv[1]);
                 `| ${process.argv[2]} | ${r.respawns} | ${r.shortOnTrail} | ${r.share} |`' "$result" "$rule"
    done
} | tee "$root/bench/results/respawn.md"
