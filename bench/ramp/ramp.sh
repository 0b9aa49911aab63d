#!/usr/bin/env bash
# Capacity ramp: finds N*, the most players a system carries for a whole measuring window
# with every client at 34.5 ± 0.5 world updates per second, a 99th-percentile gap between
# updates of at most 43.5 ms, no lost connection, and flat memory.
#
# The systems are measured on the same steps of n, each pinned to core 0 with the load
# generator on core 1. The load generator offers permessage-deflate, as browsers do, except
# to server-plain:
#   server-compressed  the game server, grellow.log a symbolic link to /dev/null, compressing
#                      for every client (its default)
#   server-events      the same server, every client asking for the event protocol
#                      (grellow.v1) and --verify of them checking the world they rebuild
#   server-plain       the same with --compression-level 0, and a load generator that does
#                      not offer compression
#   server-disk        as server-compressed, writing grellow.log to disk (not by default)
#   main-COMMIT        as server-events, with the server built from COMMIT of this repository
#                      into build-main-COMMIT/ (not by default; e.g. main-cf2dcbc)
#   limit              bench/limit: no game and no Qt, sending every client the step messages
#                      server-events sent at the same n, one send() per client and step
#   limit-uring        the same with one io_uring submission per step
#   peer-events        bench/peer sending those same step messages through Node's sockets
#   peer               bench/peer, a Node broadcaster of the text traffic with no game
#   peer-deflate       the same with ws's own perMessageDeflate switched on
#
# The step messages come from server-events: its load generator records one client's steps
# in the window (--record), and limit, limit-uring and peer-events replay that recording at
# the same n, so they run after it. While any of them still ramps, server-events runs at
# every n for its recording even after its own two failures in a row.
#
# Usage: bash bench/ramp/ramp.sh [options]
#   --steps "50 100 200"   values of n to try (default 50 100 200 300 ... up to --max)
#   --max N                largest n of the default steps (2000)
#   --duration SECONDS     measuring window per run (60)
#   --warmup SECONDS       play before the window, after the last connection (10)
#   --systems "..."        any of the systems above (default: all but server-disk)
#   --verify N             clients of server-events that check their world (2)
#   --trail-point-ceiling N  the servers' --trail-point-ceiling (20000000): high enough that
#                          no run reaches a new world, which would close every connection
#   --server PATH          server binary (build-release/server/grellow-server)
#   --rss-slack-mb MB      RSS growth allowed regardless of n (32)
#   --rss-trail-kb KB      further RSS growth allowed per player and second, for trails (2)
#   --out DIR              where results go (bench/results)
#   --no-setup             skip apt-get and npm ci
#   --no-build             use the binaries as they are
#
# A system stops ramping after two consecutive failed steps. Results: ramp.csv (one row
# per system and n), ramp.jsonl (the load generator's raw summaries), ramp.md (tables and
# N*), ramp.png (updates per second and p99 gap against n), logs/ (one per run).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
steps=""
max_n=2000
duration=60
warmup=10
systems="server-compressed server-events limit limit-uring peer-events server-plain peer peer-deflate"
verify=2
trail_point_ceiling=20000000
server_bin="$root/build-release/server/grellow-server"
rss_slack_mb=32
rss_trail_kb=2
out="$root/bench/results"
setup=1
build=1
port=10001

while [ $# -gt 0 ]; do
    case "$1" in
        --steps) steps=$2; shift 2 ;;
        --max) max_n=$2; shift 2 ;;
        --duration) duration=$2; shift 2 ;;
        --warmup) warmup=$2; shift 2 ;;
        --systems) systems=$2; shift 2 ;;
        --verify) verify=$2; shift 2 ;;
        --trail-point-ceiling) trail_point_ceiling=$2; shift 2 ;;
        --server) server_bin=$(realpath "$2"); shift 2 ;;
        --rss-slack-mb) rss_slack_mb=$2; shift 2 ;;
        --rss-trail-kb) rss_trail_kb=$2; shift 2 ;;
        --out) out=$(realpath -m "$2"); shift 2 ;;
        --no-setup) setup=0; shift ;;
        --no-build) build=0; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "ramp: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
if [ -z "$steps" ]; then
    steps="50 100 200"
    for ((n = 300; n <= max_n; n += 100)); do steps+=" $n"; done
fi
replays=""
recorder_seen=0
for system in $systems; do
    case "$system" in
        server-events) recorder_seen=1 ;;
        server-compressed|server-plain|server-disk|peer|peer-deflate) ;;
        limit|limit-uring|peer-events)
            replays+=" $system"
            if [ "$recorder_seen" = 0 ]; then
                echo "ramp: $system replays the steps of server-events, which must come before it in --systems" >&2
                exit 2
            fi ;;
        main-*) git -C "$root" rev-parse --verify -q "${system#main-}^{commit}" >/dev/null \
                    || { echo "ramp: $system: no commit ${system#main-} in this repository" >&2; exit 2; } ;;
        *) echo "ramp: unknown system $system" >&2; exit 2 ;;
    esac
done
wants_server() { [[ " $systems " == *" server-"* ]]; }
wants() { [[ " $systems " == *" $1"* ]]; }
# The event protocol's servers: the one under test and any built from an older commit.
speaks_events() { [ "$1" = server-events ] || [[ "$1" == main-* ]]; }

loadgen_bin="$root/build-loadgen/grellow-loadgen"
limit_bin="$root/build-limit/grellow-limit"
peer_dir="$root/bench/peer"

# --- Every process this script starts is remembered and ended on any exit, Ctrl-C included.
system_pid=""
loadgen_pid=""
work_dir=""
cleanup() {
    for pid in $loadgen_pid $system_pid; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $loadgen_pid $system_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    loadgen_pid=""
    system_pid=""
    if [ -n "$work_dir" ]; then rm -rf "$work_dir"; fi
    work_dir=""
}
trap cleanup EXIT
trap 'echo "ramp: interrupted" >&2; cleanup; exit 130' INT TERM

log() { echo "ramp: $*" >&2; }

set_up() {
    local missing=() package
    for package in cmake g++ make gnuplot-nox jq iproute2 util-linux libboost-dev zlib1g-dev libssl-dev liburing-dev pkg-config; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    command -v node >/dev/null || missing+=(nodejs)
    command -v npm >/dev/null || missing+=(npm)
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    # The server's own build dependencies are the project's business; the load generator
    # needs them too, for the world library its verifying clients move heads with.
    if [ -f "$root/scripts/setup.sh" ]; then bash "$root/scripts/setup.sh"; fi
    (cd "$peer_dir" && npm ci --no-audit --no-fund --loglevel=error)
}

# Builds one target of a CMake project in Release, through ccache where there is one.
build() {
    local source=$1 binary=$2 target=$3 launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$source" -B "$binary" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
    cmake --build "$binary" -j2 --target "$target"
}

build_all() {
    if wants_server; then
        log "building the server (Release)"
        build "$root" "$root/build-release" grellow-server
    fi
    log "building the load generator"
    build "$root/bench/loadgen" "$root/build-loadgen" grellow-loadgen
    if wants limit; then
        log "building the limit broadcaster"
        build "$root/bench/limit" "$root/build-limit" grellow-limit
    fi
    # An older server is built from that commit's own files, in a directory of its own, so the
    # ratio to it comes from the same ramp on the same machine.
    local system commit
    for system in $systems; do
        [[ "$system" == main-* ]] || continue
        commit=$(git -C "$root" rev-parse "${system#main-}^{commit}")
        log "building the server of commit $commit"
        # Files extracted again would all look new to the build; the same commit's are kept.
        if [ "$(cat "$root/build-$system/commit" 2>/dev/null)" != "$commit" ]; then
            rm -rf "$root/build-$system"
            mkdir -p "$root/build-$system/src"
            git -C "$root" archive "$commit" | tar -x -C "$root/build-$system/src"
            echo "$commit" >"$root/build-$system/commit"
        fi
        build "$root/build-$system/src" "$root/build-$system/src/build-release" grellow-server
    done
}

# The server binary a system runs.
server_of() {
    case "$1" in
        main-*) echo "$root/build-$1/src/build-release/server/grellow-server" ;;
        *) echo "$server_bin" ;;
    esac
}

port_in_use() { ss -Hltn "sport = :$port" | grep -q .; }

# Starts one system on core 0 and sets system_pid; returns non-zero if it never listens.
start_system() {
    local system=$1 run_log=$2
    for _ in $(seq 60); do port_in_use || break; sleep 1; done
    if port_in_use; then
        log "port $port is taken by something this script did not start; giving up"
        return 1
    fi
    case "$system" in
        server-*|main-*)
            work_dir=$(mktemp -d "${TMPDIR:-/var/tmp}/grellow-ramp.XXXXXX")
            [ "$system" = server-disk ] || ln -s /dev/null "$work_dir/grellow.log"
            local server_options=(--trail-point-ceiling "$trail_point_ceiling")
            [ "$system" = server-plain ] && server_options+=(--compression-level 0)
            local binary
            binary=$(server_of "$system")
            (cd "$work_dir" && QT_QPA_PLATFORM=offscreen exec taskset -c 0 "$binary" "${server_options[@]}") >>"$run_log" 2>&1 &
            ;;
        limit|limit-uring)
            local sender=epoll
            [ "$system" = limit-uring ] && sender=uring
            taskset -c 0 "$limit_bin" --port "$port" --steps "$recording" --sender "$sender" >>"$run_log" 2>&1 &
            ;;
        peer-events)
            taskset -c 0 node "$peer_dir/peer.js" --port "$port" --events "$recording" >>"$run_log" 2>&1 &
            ;;
        peer|peer-deflate)
            local peer_options=()
            [ "$system" = peer-deflate ] && peer_options=(--deflate)
            taskset -c 0 node "$peer_dir/peer.js" --port "$port" --drawing "$peer_drawing" "${peer_options[@]}" >>"$run_log" 2>&1 &
            ;;
    esac
    system_pid=$!
    for _ in $(seq 100); do
        port_in_use && return 0
        kill -0 "$system_pid" 2>/dev/null || break
        sleep 0.1
    done
    log "$system did not start listening on $port"
    return 1
}

# Ends the system with SIGTERM (SIGKILL after 5 s); returns non-zero if it had already died.
stop_system() {
    local alive=0
    kill -0 "$system_pid" 2>/dev/null || alive=1
    cleanup
    return $alive
}

# Reads one summary and prints "pass<TAB>reason" by the N* criterion.
judge() {
    local summary=$1 survived=$2
    jq -r --argjson survived "$survived" --argjson slack "$rss_slack_mb" --argjson trail "$rss_trail_kb" '
        (.n * .duration_s * $trail + $slack * 1024) as $bound
        | ((.verify_final_players_differing // 0) + (.verify_final_trails_differing // 0)) as $differing
        | ((.server_rss_max_kb // 0) - (.server_rss_start_kb // 0)) as $growth
        | [
            (if .connected != .n or .failed_connect > 0 then "\(.failed_connect) failed to connect" else empty end),
            (if .disconnected > 0 then "\(.disconnected) disconnected" else empty end),
            (if .ups_min < 34.0 then "ups_min \(.ups_min) < 34.0" else empty end),
            (if .ups_max > 35.0 then "ups_max \(.ups_max) > 35.0" else empty end),
            (if .gap_p99_ms > 43.5 then "p99 gap \(.gap_p99_ms) ms > 43.5" else empty end),
            (if .server_rss_start_kb == null then "no RSS readings" elif $growth > $bound
                then "RSS grew \($growth / 1024 | floor) MiB > \($bound / 1024 | floor) MiB" else empty end),
            (if $survived then empty else "system died" end),
            (if .protocol == "events" and .event_clients != .connected
                then "\(.event_clients)/\(.connected) clients got the event protocol" else empty end),
            (if (.decode_errors // 0) > 0 then "\(.decode_errors) messages did not decode" else empty end),
            (if (.verify_clients // 0) > 0 and .verify_final_states < .verify_clients
                then "\(.verify_final_states)/\(.verify_clients) verifying clients got a last world state" else empty end),
            (if $differing > 0 then "\($differing) players or trails differ from the server'"'"'s" else empty end)
          ] as $reasons
        | [(if ($reasons | length) == 0 then "pass" else "fail" end), ($reasons | join("; "))] | @tsv
    ' "$summary"
}

csv_header="system,n,pass,reason,connected,failed_connect,disconnected,ups_min,ups_median,ups_max,gap_p50_ms,gap_p99_ms,gap_max_ms,bytes_total,system_cpu_share,rss_start_kb,rss_end_kb,rss_max_kb,loadgen_cpu_share,duration_s,deflate_clients,bytes_per_player_s,event_clients,decode_errors,verify_clients,verify_steps,verify_mismatches,verify_resyncs,verify_final_states,verify_final_players_differing,verify_final_trails_differing,verify_final_trail_points"

csv_row() {
    local system=$1 verdict=$2 reason=$3 summary=$4
    jq -r --arg system "$system" --arg verdict "$verdict" --arg reason "$reason" '
        [$system, .n, $verdict, $reason, .connected, .failed_connect, .disconnected, .ups_min, .ups_median,
         .ups_max, .gap_p50_ms, .gap_p99_ms, .gap_max_ms, .bytes_total, .server_cpu_share,
         .server_rss_start_kb, .server_rss_end_kb, .server_rss_max_kb, .loadgen_cpu_share, .duration_s,
         .deflate_clients, .bytes_per_player_s, .event_clients, .decode_errors, .verify_clients, .verify_steps,
         .verify_mismatches, .verify_resyncs, .verify_final_states, .verify_final_players_differing,
         .verify_final_trails_differing, .verify_final_trail_points] | @csv
    ' "$summary"
}

# Runs one system at one n; appends to the csv and jsonl; returns 0 on pass.
run_step() {
    local system=$1 n=$2
    local run_log="$out/logs/$system-$n.log" summary="$out/logs/$system-$n.json"
    : >"$run_log"
    if [[ " $replays " == *" $system "* ]] && ! find_recording "$n" "$run_log"; then
        echo "\"$system\",$n,\"fail\",\"no recorded steps\"" >>"$out/ramp.csv"
        return 1
    fi
    if ! start_system "$system" "$run_log"; then
        cleanup
        echo "\"$system\",$n,\"fail\",\"did not start\"" >>"$out/ramp.csv"
        return 1
    fi
    # Verifying clients may wait up to 12 s for a last world state after the window.
    local limit=$((warmup + duration + n / 10 + 140))
    local loadgen_options=()
    [ "$system" = server-plain ] && loadgen_options=(--no-deflate)
    [ "$system" = server-events ] && loadgen_options=(--record "$out/logs/steps-$n.bin")
    speaks_events "$system" && loadgen_options+=(--protocol events --verify "$verify")
    # The replaying systems know no world to verify against.
    [[ " $replays " == *" $system "* ]] && loadgen_options=(--protocol events)
    timeout "$limit" taskset -c 1 "$loadgen_bin" -n "$n" --port "$port" --duration "$duration" --warmup "$warmup" \
        --server-pid "$system_pid" "${loadgen_options[@]}" >"$summary" 2>>"$run_log" &
    loadgen_pid=$!
    local loadgen_status=0
    wait "$loadgen_pid" || loadgen_status=$?
    loadgen_pid=""
    local survived=true
    stop_system || survived=false

    if [ "$loadgen_status" -ne 0 ] || ! jq -e . "$summary" >/dev/null 2>&1; then
        log "$system n=$n: the load generator failed (status $loadgen_status), see $run_log"
        echo "\"$system\",$n,\"fail\",\"load generator failed\"" >>"$out/ramp.csv"
        return 1
    fi
    jq -c --arg system "$system" '{system: $system} + .' "$summary" >>"$out/ramp.jsonl"
    local verdict reason
    IFS=$'\t' read -r verdict reason < <(judge "$summary" "$survived")
    csv_row "$system" "$verdict" "$reason" "$summary" >>"$out/ramp.csv"
    log "$(jq -r --arg system "$system" --arg verdict "$verdict" --arg reason "$reason" \
        '"\($system) n=\(.n): \($verdict)  ups \(.ups_min)/\(.ups_median)/\(.ups_max)  p99 \(.gap_p99_ms) ms  cpu \(.server_cpu_share)  loadgen \(.loadgen_cpu_share)  \(.bytes_per_player_s) B/player/s  compressed \(.deflate_clients)/\(.connected)\(if .protocol == "events" then "  events \(.event_clients)  checked \(.verify_steps) steps, \(.verify_mismatches) mismatches, last state \(.verify_final_states)/\(.verify_clients) with \(.verify_final_players_differing) players and \(.verify_final_trails_differing) trails differing of \(.verify_final_trail_points) points" else "" end)  \($reason)"' "$summary")"
    # Only plain bytes tell the size of the server's world update.
    if [[ "$system" == server-* && "$system" != server-events ]] && [ "$(jq -r .deflate_clients "$summary")" = 0 ]; then match_peer_to "$summary"; fi
    [ "$verdict" = pass ]
}

# Sets recording to the steps server-events sent at n, or failing that at the largest n below
# it that has them (said in the run's log); returns non-zero when there are none.
find_recording() {
    local n=$1 run_log=$2 candidate best=""
    for candidate in $steps; do
        [ "$candidate" -le "$n" ] && [ -s "$out/logs/steps-$candidate.bin" ] && best=$candidate
    done
    if [ -z "$best" ]; then
        log "no recorded steps at or below n=$n (server-events records them)"
        return 1
    fi
    recording="$out/logs/steps-$best.bin"
    [ "$best" = "$n" ] || echo "ramp: replaying the steps recorded at n=$best" >>"$run_log"
}

# The peer must send messages as large as the server's at the same n (before compression). The server's size
# depends on how many of its players draw a trail in a step, so the share of drawing players
# the peer simulates is taken from the server's last measured bytes per world update: the
# peer's update is about 30 + 60·n + 45·drawing·n bytes, plus the id digits past the first.
match_peer_to() {
    local summary=$1
    peer_drawing=$(jq -r '
        (.bytes_total / (.connected * .ups_median * .duration_s)) as $frame
        | ($frame - (if $frame > 65539 then 10 elif $frame > 129 then 4 else 2 end)) as $payload
        | ([range(1; .n + 1) | tostring | length - 1] | add) as $digits
        | (($payload - 30 - 60 * .n - $digits) / (45 * .n)) as $share
        | if $share < 0 then 0 elif $share > 1 then 1 else ($share * 1000 | round / 1000) end
    ' "$summary")
    log "peer drawing share set to $peer_drawing to match the server's $(jq -r \
        '(.bytes_total / (.connected * .ups_median * .duration_s) | round)' "$summary") bytes per update"
}

[ "$setup" = 1 ] && set_up
[ "$build" = 1 ] && build_all
for system in $systems; do
    case "$system" in
        server-*|main-*) binary=$(server_of "$system") ;;
        limit*) binary=$limit_bin ;;
        *) continue ;;
    esac
    if [ ! -x "$binary" ]; then
        log "no binary at $binary for $system (build it, or pass --server, or leave out --no-build)"
        exit 1
    fi
done

mkdir -p "$out/logs"
echo "$csv_header" >"$out/ramp.csv"
: >"$out/ramp.jsonl"

peer_drawing=1
recording=""
declare -A failures_in_a_row
for system in $systems; do failures_in_a_row[$system]=0; done
# server-events records the steps the replaying systems send, so it runs while any of them does.
records_for_replays() {
    local replay
    [ "$1" = server-events ] || return 1
    for replay in $replays; do [ "${failures_in_a_row[$replay]}" -lt 2 ] && return 0; done
    return 1
}
for n in $steps; do
    active=0
    for system in $systems; do
        [ "${failures_in_a_row[$system]}" -ge 2 ] && ! records_for_replays "$system" && continue
        active=1
        if run_step "$system" "$n"; then
            failures_in_a_row[$system]=0
        else
            failures_in_a_row[$system]=$((failures_in_a_row[$system] + 1))
        fi
    done
    [ "$active" = 1 ] || break
done

node "$root/bench/ramp/report.js" "$out/ramp.csv" "$out" "$duration" "$systems"
gnuplot -e "dat='$out/logs/plot.dat'; png='$out/ramp.png'; systems='$systems'" "$root/bench/ramp/ramp.gnuplot"
log "results in $out: ramp.csv ramp.md ramp.png"
cat "$out/ramp.md"
