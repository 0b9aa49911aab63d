#!/usr/bin/env bash
# exactness.sh <server executable> <bots> <seconds>: runs exactness.mjs against the server.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/ws" ]; then
    echo "skipped: Node's ws is not installed in tests/events (npm ci there)"
    exit 77
fi
exec bash "$here/../with-server.sh" "$1" node "$here/exactness.mjs" "$2" "$3"
