# Sourced by every test script here: a scratch directory $work, removed at exit together with
# every process whose id is added to $background, after the commands added to $at_exit have run;
# fail MESSAGE, which prints it and exits 1; skip REASON, which prints it and exits 77 (CTest's
# skipped); and free_port, a TCP port on loopback that nothing listens on.
set -uo pipefail
work=$(mktemp -d)
background=()
at_exit=()
trap 'for command in "${at_exit[@]}"; do eval "$command"; done
      for pid in "${background[@]}"; do kill -KILL "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
