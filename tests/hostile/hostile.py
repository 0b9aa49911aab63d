#!/usr/bin/python3
"""Hostile and broken clients against the real server executable.

Usage: hostile.py SERVER_EXECUTABLE CASE...   (CASE: one of the names below, or "all")

Each case starts its own server, keeps a well-behaved player watching while the hostile
client does its worst, and then checks that the watcher never waited more than a second
for a world update, that a new player is still welcomed, and that the server stops
cleanly (so a sanitizer build's reports fail the case too).
"""
import contextlib
import re
import selectors
import socket
import sys
import threading
import time

from harness import Server, Watcher, check_new_player_is_welcomed, wait_until_alive
from wire import TEXT, Closed, Connection, close_frame, frame, player_ids

CASES = {}


def case(function):
    CASES[function.__name__.replace("_", "-")] = function
    return function


@contextlib.contextmanager
def game(executable, options=(), open_files=None):
    """A server with a watching player; on the way out, the checks every case shares."""
    server = Server(executable, options, open_files)
    try:
        watcher = Watcher()
        try:
            yield server, watcher
        except (AssertionError, OSError, Closed):
            # A dead server explains any other failure best.
            server.check_alive()
            raise
        server.check_alive()
        check_new_player_is_welcomed()
        rate = watcher.finish()
        server.stop()
        print(f"  the watching player got {rate:.1f} world updates per second")
    finally:
        server.kill()


@case
def two_addresses_one_port(executable):
    """One source port connected to two of the server's addresses, both heads at once:
    each connection gets its own 101 and welcome, and the server outlives both."""
    with game(executable) as (server, watcher):
        for _ in range(5):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            first = Connection("127.0.0.1", source=("127.0.0.1", port), reuse_port=True)
            second = Connection("127.0.0.2", source=("127.0.0.1", port), reuse_port=True)
            first.send_head(server_host="127.0.0.1")
            second.send_head(server_host="127.0.0.2")
            players = []
            for address, connection in (("127.0.0.1", first), ("127.0.0.2", second)):
                try:
                    connection.read_response_head()
                    welcome = connection.read_message()
                except TimeoutError as error:
                    raise AssertionError(f"the connection to {address} got no answer and welcome: {error}") from None
                if connection.status != 101:
                    raise AssertionError(f"upgrade answered {connection.status}")
                found = re.fullmatch(r"\(\{clientPlayerId:(\d+)\}\)", welcome)
                if not found:
                    raise AssertionError(f"first message is not a welcome: {welcome[:80]!r}")
                players.append(int(found.group(1)))
                connection.player = players[-1]
            if players[0] == players[1]:
                raise AssertionError(f"both connections were welcomed as player {players[0]}")
            first.close()
            # The second link must go on alone, and the server with it.
            for _ in range(10):
                second.read_until(lambda m: m.startswith("({players: ["), "world update on the second link")
            second.close()
            server.check_alive()


@case
def bytes_behind_the_upgrade_head(executable):
    """A close frame, an invalid frame or a pipelined GET in the same write as the upgrade
    head leave no ghost player behind; a command in that write counts."""
    extras = {
        "close frame": close_frame(),
        "invalid frame": frame(0x3, b"x"),
        "pipelined GET": b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    }
    with game(executable) as (server, watcher):
        for name, extra in extras.items():
            for _ in range(3):
                connection = Connection()
                connection.upgrade(extra)
                with contextlib.suppress(AssertionError):
                    connection.read_close_status(timeout=2)
                connection.close()
        time.sleep(0.5)
        listed = player_ids(watcher.next_update())
        if listed != {watcher.player}:
            raise AssertionError(f"world update lists players {sorted(listed)}; only {watcher.player} is connected")
        empty = [m for m in server.log_messages() if re.fullmatch(r"Client connected from\s*(as player \d+)?", m)]
        if empty:
            raise AssertionError(f"{len(empty)} connections logged without an address")

        quick = Connection()
        quick.join(extra=frame(TEXT, "spacedown"))
        if not wait_until_alive(quick):
            raise AssertionError("the spacedown sent with the upgrade head was lost: the player never came alive")
        quick.close()


@case
def flooding(executable):
    """A client sending tiny frames as fast as it can is closed with 1008 and logged, and
    the game goes on for everyone else."""
    with game(executable) as (server, watcher):
        flooder = Connection()
        flooder.join()
        burst = b"".join(frame(TEXT, "x") for _ in range(2000))
        stop = threading.Event()

        def flood():
            deadline = time.monotonic() + 8
            with contextlib.suppress(OSError):
                while not stop.is_set() and time.monotonic() < deadline:
                    flooder.send(burst)

        sender = threading.Thread(target=flood, daemon=True)
        sender.start()
        try:
            status = flooder.read_close_status(timeout=8)
        finally:
            stop.set()
            sender.join(10)
        if status != 1008:
            raise AssertionError(f"the flooder was closed with {status}, not 1008")
        server.wait_for_log(rf"^Player {flooder.player} dropped for flooding$")
        flooder.close()


@case
def descriptor_exhaustion(executable):
    """With 128 descriptors, 200 connections: the excess is refused with 503 and a log
    line, and the server plays on."""
    with game(executable, open_files=128) as (server, watcher):
        connections, statuses = [], {}
        try:
            for number in range(1, 201):
                try:
                    connection = Connection()
                except TimeoutError:
                    raise AssertionError(f"connection {number} was neither accepted nor refused within 10 s") from None
                connection.send_head()
                connections.append(connection)
            for connection in connections:
                try:
                    status = connection.read_response_head()
                except (OSError, AssertionError, ConnectionError) as error:
                    status = type(error).__name__
                statuses[status] = statuses.get(status, 0) + 1
        finally:
            for connection in connections:
                connection.close()
        print(f"  answers to 200 upgrades: {statuses}")
        server.check_alive()
        if not statuses.get(503):
            raise AssertionError(f"no connection was refused with 503: {statuses}")
        server.wait_for_log(r"^Connection from (::ffff:)?127\.0\.0\.1 refused: server full$")


@case
def connections_per_address(executable):
    """With --max-connections-per-address 4, the fifth connection from 127.0.0.2 gets 503
    and a log line; 127.0.0.1 is never capped."""
    with game(executable, ["--max-connections-per-address", "4"]) as (server, watcher):
        connections = []
        try:
            for _ in range(4):
                connections.append(Connection(source=("127.0.0.2", 0)))
                connections[-1].join()
            fifth = Connection(source=("127.0.0.2", 0))
            connections.append(fifth)
            status = fifth.upgrade()
            if status != 503:
                raise AssertionError(f"the fifth connection from 127.0.0.2 got {status}, not 503")
            server.wait_for_log(r"^Connection from (::ffff:)?127\.0\.0\.2 refused: too many connections from this address$")
            for _ in range(6):
                connections.append(Connection())
                connections[-1].join()
        finally:
            for connection in connections:
                connection.close()


@case
def client_that_stops_reading(executable):
    """With --max-lag-ms 300, a client that never reads (a tiny receive buffer) is dropped
    while a crowd of readers makes world updates large enough to fill its buffers fast."""
    with game(executable, ["--max-lag-ms", "300"]) as (server, watcher):
        crowd = [Connection() for _ in range(60)]
        drain = selectors.DefaultSelector()
        for member in crowd:
            member.send_head()
            member.sock.setblocking(False)
            drain.register(member.sock, selectors.EVENT_READ)
        draining = threading.Event()
        draining.set()

        def read_everything():
            while draining.is_set():
                for key, _ in drain.select(0.05):
                    with contextlib.suppress(OSError):
                        key.fileobj.recv(1 << 16)

        reader = threading.Thread(target=read_everything, daemon=True)
        reader.start()
        try:
            idle = Connection(receive_buffer=1024)
            idle.join()
            server.wait_for_log(rf"^Player {idle.player} dropped for not reading$", timeout=10)
            idle.close()
        finally:
            draining.clear()
            reader.join(5)
            for member in crowd:
                member.close()


@case
def unmasked_frame(executable):
    """An unmasked client frame closes the connection with status 1002."""
    with game(executable) as (server, watcher):
        connection = Connection()
        connection.join()
        connection.send_text("spacedown", masked=False)
        status = connection.read_close_status(timeout=5)
        if status != 1002:
            raise AssertionError(f"an unmasked frame was answered by closing with {status}, not 1002")
        connection.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__ + "\nCases: " + ", ".join(CASES))
    executable, names = sys.argv[1], sys.argv[2:]
    if names == ["all"]:
        names = list(CASES)
    failed = []
    for name in names:
        print(f"{name}: {' '.join(CASES[name].__doc__.split())}", flush=True)
        started = time.monotonic()
        try:
            CASES[name](executable)
            print(f"ok {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except (AssertionError, OSError, Closed) as error:
            failed.append(name)
            print(f"FAIL {name}: {error}", flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
