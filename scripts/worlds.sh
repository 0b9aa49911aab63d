#!/usr/bin/env bash
# Sets up, builds in Release and starts a lobby and two worlds on this machine, each world on a
# core of its own. Players open http://localhost:10001/, the lobby's page, which sends each of
# them to a world with room; a friend's link (?world=NAME) to a named one. Stop all three with
# Ctrl-C; when one of them ends, the others are stopped too.
#
#   bash scripts/worlds.sh
#   WORLDS=4 MAX_PLAYERS=200 PUBLIC_HOST=game.lan bash scripts/worlds.sh
#
# WORLDS (2) worlds listen on 10011, 10012, …, each with at most MAX_PLAYERS (1000) players, and
# write their logs to run/worlds/PORT/grellow.log. PUBLIC_HOST (localhost) is the name under
# which browsers reach this machine: the lobby sends them to ws://PUBLIC_HOST:PORT/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
worlds=${WORLDS:-2}
max_players=${MAX_PLAYERS:-1000}
public_host=${PUBLIC_HOST:-localhost}
lobby_port=10001
first_world_port=10011
names=(blue green amber violet teal coral olive slate)

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release

# Ctrl-C reaches the whole process group; on any other end the rest are stopped here.
trap 'kill $(jobs -p) 2>/dev/null; wait' EXIT

cores=$(nproc)
lobby_worlds=()
for ((i = 0; i < worlds; i++)); do
    port=$((first_world_port + i))
    name=${names[i]:-world$((i + 1))}
    mkdir -p "$root/run/worlds/$port"
    (cd "$root/run/worlds/$port" &&
        exec taskset -c $((i % cores)) "$root/build/server/grellow-server" \
            --listen "0.0.0.0:$port" --max-players "$max_players" --log grellow.log) &
    lobby_worlds+=(--world "$name=ws://$public_host:$port/,http://127.0.0.1:$port/status")
    echo "World $name: ws://$public_host:$port/ (log run/worlds/$port/grellow.log)"
done
"$root/build/lobby/grellow-lobby" --listen "0.0.0.0:$lobby_port" "${lobby_worlds[@]}" &
echo "Lobby: http://$public_host:$lobby_port/"
wait -n
