#!/usr/bin/python3
"""Hostile and broken clients against the real server executable.

Usage: hostile.py SERVER_EXECUTABLE CASE...   (CASE: one of the names below, or "all")

Each case starts its own server, keeps a well-behaved player watching while the hostile
client does its worst, and then checks that the watcher never waited more than a second
for a world update, that a new player is still welcomed, and that the server stops
cleanly (so a sanitizer build's reports fail the case too).
"""
import contextlib
import multiprocessing
import os
import re
import selectors
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

from harness import Server, Watcher, check_new_player_is_welcomed, draining, wait_until_alive
from wire import BINARY, GAME_PORT, PONG, TEXT, Closed, Connection, close_frame, frame, http_get, player_ids

CASES = {}


def case(function):
    CASES[function.__name__.replace("_", "-")] = function
    return function


def wait_until_ready(what, seconds=5):
    """Until /readyz says the server has room for another player."""
    deadline = time.monotonic() + seconds
    while http_get("/readyz") != 200:
        if time.monotonic() > deadline:
            raise AssertionError(f"/readyz stayed 503 {what}")
        time.sleep(0.1)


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
        empty = [m for m in server.log_messages() if re.fullmatch(r"Client connected from\s*", m)]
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
        # The players just closed are let go on a later pass of the event loop, a slow one under
        # the sanitizers; only then is there room for the newcomer of the shared checks.
        wait_until_ready("after 200 connections closed", seconds=20)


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
        for member in crowd:
            member.send_head()
        try:
            with draining(crowd):
                idle = Connection(receive_buffer=1024)
                idle.join()
                server.wait_for_log(rf"^Player {idle.player} dropped for not reading$", timeout=10)
                idle.close()
        finally:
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


def pace(interval, deadline, step):
    """Calls step() every interval seconds until the monotonic deadline."""
    due = time.monotonic()
    while time.monotonic() < deadline:
        step()
        due += interval
        time.sleep(max(0.0, due - time.monotonic()))


def flood_log(seconds, ready):
    """64 players from 127.0.0.2, each sending 60 frames a second: 4 KiB texts of control
    characters, unasked pongs and commands. Runs in a process of its own, so that the
    watching player's thread does not wait for this one's, and niced: a real attacker's
    processor is not the server's."""
    os.nice(19)
    flooders = []
    for _ in range(64):
        flooders.append(Connection(source=("127.0.0.2", 0)))
        flooders[-1].join()
        time.sleep(0.02)  # within the rate of new connections per address
    burst = frame(TEXT, "\x01" * 4096) + frame(PONG, b"") + frame(TEXT, "leftdown")
    closed = set()

    def send_all():
        for flooder in flooders:
            if flooder not in closed:
                try:
                    flooder.send(burst)
                except OSError:
                    closed.add(flooder)

    ready.set()
    with draining(flooders):
        pace(3 / 60, time.monotonic() + seconds, send_all)
    for flooder in flooders:
        flooder.close()
    if closed:
        print(f"  {len(closed)} flooding players were closed by the server (a stalled machine makes bursts)")


@case
def log_flood(executable):
    """64 connections from one address, each sending 60 messages a second, 4 KiB texts of
    control characters and unasked pongs, and a page request with an 8000-character line:
    the log grows by no more than its budget while the game keeps its pace, long messages
    are cut, and what went unlogged is summarised per player."""
    budget = 32 * 1024
    seconds = 5
    with game(executable, ["--no-sent-log", "--log-budget", str(budget)]) as (server, watcher):
        status = http_get("/" + "x" * 8000, source=("127.0.0.3", 0))
        if status != 404:
            raise AssertionError(f"a long unknown path was answered {status}, not 404")
        # The pace before the flood: a busy machine may be slower than 34.5 updates/s.
        quiet = time.monotonic()
        time.sleep(2)
        usual = watcher.rate_since(quiet)
        ready = multiprocessing.Event()
        flood = multiprocessing.Process(target=flood_log, args=(seconds, ready))
        flood.start()
        if not ready.wait(30):
            raise AssertionError("the flooding players did not all join within 30 s")
        start_size, start, start_cpu = server.log_size(), time.monotonic(), server.cpu_seconds()
        flood.join(seconds + 30)
        elapsed = time.monotonic() - start
        grown = server.log_size() - start_size
        rate = watcher.rate_since(start)
        cpu = server.cpu_seconds() - start_cpu
        print(f"  the log grew {grown} bytes in {elapsed:.1f} s (budget {budget} bytes/s); the server used "
              f"{cpu / elapsed:.0%} of a core; the watcher got {rate:.1f} updates/s ({usual:.1f} before)")
        if flood.exitcode != 0:
            raise AssertionError(f"the flooding players failed (exit status {flood.exitcode})")
        # The budget and its first second's worth, and the leaves of 64 players.
        if grown > budget * (elapsed + 1) + 64 * 200:
            raise AssertionError(f"the log grew {grown} bytes in {elapsed:.1f} s, over its budget of {budget} bytes/s")
        if rate < 0.8 * usual:
            raise AssertionError(f"the watching player got {rate:.1f} updates/s during the flood, {usual:.1f} before")
        lines = server.log_messages()
        longest = max(len(line) for line in lines)
        if longest > 400:
            raise AssertionError(f"a log line of {longest} characters: client texts are not cut")
        if not any(re.fullmatch(r"Player \d+: (\\x01){32}\u2026 \(4096 characters\)", line) for line in lines):
            raise AssertionError("no long message was logged cut to its first characters and its length")
        if not any(re.fullmatch(r"Player \d+: \d+ more lines? not logged, [\d.]+ (bytes|kB|MB) received", line) for line in lines):
            raise AssertionError("no summary of the messages left out of the log")
        if not any(re.fullmatch(r"Page request from (::ffff:)?127\.0\.0\.3: GET /x{195}\u2026 \(\d+ characters\) 404", line) for line in lines):
            raise AssertionError("the long page request line was not logged cut")


@case
def client_lines_within_budget(executable):
    """From loopback, where a proxy on the same host brings every player from: 1500 page
    requests, 300 event clients dropped at once for a protocol error, and 16 event clients
    renaming themselves 50 times each. The log grows by no more than its budget, and
    what went unlogged is counted in a line of its own once the budget has room again."""
    budget = 8 * 1024
    with game(executable, ["--no-sent-log", "--log-budget", str(budget)]) as (server, watcher):
        # The time is taken first and last, so that every line written counts within it.
        start = time.monotonic()
        start_size = server.log_size()
        renamers = []
        for _ in range(16):
            renamer = Connection()
            renamer.send_head(extra_headers="Sec-WebSocket-Protocol: grellow.v1\r\n")
            renamers.append(renamer)
        with draining(renamers):
            for count in range(300):
                if count % 6 == 0:
                    for number, renamer in enumerate(renamers):
                        renamer.send(frame(BINARY, b"\x02" + f"renamer {number:2} {count:4}".encode()))
                for _ in range(5):
                    if http_get("/") != 200:
                        raise AssertionError("the page was not served")
                broken = Connection()
                try:
                    broken.send_head(extra_headers="Sec-WebSocket-Protocol: grellow.v1\r\n")
                    if broken.read_response_head() != 101:
                        raise AssertionError(f"an event client was answered {broken.status}")
                    broken.send(frame(BINARY, b"\x09"))
                    status = broken.read_close_status()
                finally:
                    broken.close()
                if status != 1002:
                    raise AssertionError(f"an unknown message type was closed with {status}, not 1002")
        grown = server.log_size() - start_size
        elapsed = time.monotonic() - start
        print(f"  the log grew {grown} bytes in {elapsed:.1f} s (budget {budget} bytes/s)")
        # The budget's first second's worth, then its rate.
        if grown > budget * (elapsed + 1):
            raise AssertionError(f"the log grew {grown} bytes in {elapsed:.1f} s, over its budget of {budget} bytes/s")
        for renamer in renamers:
            renamer.close()
        time.sleep(1.5)
        http_get("/")
        server.wait_for_log(r"^Past the log budget: \d+ more lines not logged$")


@case
def full_server_stays_healthy(executable):
    """With --max-connections 2, a third player gets 503 while /healthz still answers 200
    and /readyz 503; the page is still served."""
    with game(executable, ["--max-connections", "2"]) as (server, watcher):
        second = Connection()
        second.join()
        third = Connection()
        try:
            status = third.upgrade()
        finally:
            third.close()
        if status != 503:
            raise AssertionError(f"a player past the cap got {status}, not 503")
        server.wait_for_log(r"^Connection from (::ffff:)?127\.0\.0\.1 refused: server full$")
        answers = {path: http_get(path) for path in ("/healthz", "/readyz", "/")}
        if answers != {"/healthz": 200, "/readyz": 503, "/": 200}:
            raise AssertionError(f"a full server answered {answers}")
        second.close()
        wait_until_ready("after a player left")


@case
def slow_heads(executable):
    """With --max-connections 200, four addresses hold 50 slow heads each, reopened as they
    end: a player from a fifth address still joins every time, and health checks answer."""
    with game(executable, ["--max-connections", "200"]) as (server, watcher):
        stop = threading.Event()
        held = {}

        def hold(address):
            links = []
            while not stop.is_set():
                while len(links) < 50 and not stop.is_set():
                    try:
                        link = socket.create_connection(("127.0.0.1", 10001), timeout=2, source_address=(address, 0))
                        link.setblocking(False)
                        link.send(b"GET / HTTP/1.1\r\n")
                        links.append(link)
                    except OSError:
                        time.sleep(0.05)
                for link in list(links):
                    try:
                        link.send(b"X: y\r\n")
                    except OSError:
                        link.close()
                        links.remove(link)
                held[address] = len(links)
                time.sleep(0.2)
            for link in links:
                link.close()

        holders = [threading.Thread(target=hold, args=(f"127.0.0.{n}",), daemon=True) for n in range(2, 6)]
        for holder in holders:
            holder.start()
        try:
            time.sleep(2)
            refused = 0
            for _ in range(10):
                player = Connection(source=("127.0.0.6", 0))
                try:
                    if player.upgrade() != 101:
                        refused += 1
                finally:
                    player.close()
                time.sleep(0.3)
            health = http_get("/healthz", source=("127.0.0.7", 0))
        finally:
            stop.set()
            for holder in holders:
                holder.join(10)
        print(f"  slow heads held per address: {held}")
        if refused:
            raise AssertionError(f"a player was refused on {refused} of 10 tries while slow heads were held")
        if health != 200:
            raise AssertionError(f"/healthz answered {health} while slow heads were held")
        server.wait_for_log(r"refused: too many unfinished requests from this address")


HAPROXY_CONFIG = """global
    maxconn 2000
defaults
    mode tcp
    timeout connect 5s
    timeout client 30s
    timeout server 30s
frontend players
    bind 127.0.0.1:{port}
    default_backend grellow
backend grellow
    server game 127.0.0.1:{game} send-proxy-v2
"""


@contextlib.contextmanager
def haproxy(directory):
    """Debian's haproxy in mode tcp, passing every connection to the game port behind a PROXY
    v2 header, as deploy/haproxy/grellow.cfg does (without TLS); yields the port it takes."""
    executable = shutil.which("haproxy") or "/usr/sbin/haproxy"
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    config = os.path.join(directory, "haproxy.cfg")
    with open(config, "w") as file:
        file.write(HAPROXY_CONFIG.format(port=port, game=GAME_PORT))
    process = subprocess.Popen([executable, "-f", config, "-db"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while True:
            with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=1):
                break
            if process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("haproxy did not start")
            time.sleep(0.1)
        yield port
    finally:
        process.terminate()
        process.wait(10)


class HeadHolder(threading.Thread):
    """Keeps up to `per_address` connections open through the proxy from each source address,
    opening at most `per_second` a second in all and never sending a byte: each is a PROXY
    header the proxy sends at once, and a head that never comes. A link the server answers or
    closes is replaced."""

    def __init__(self, port, addresses, per_address, per_second):
        super().__init__(daemon=True)
        self.port, self.addresses, self.per_address, self.per_second = port, addresses, per_address, per_second
        self.running = True
        self.held = 0
        self.start()

    def run(self):
        selector = selectors.DefaultSelector()
        links = {address: set() for address in self.addresses}
        started, opened = time.monotonic(), 0
        while self.running:
            for key, _ in selector.select(0.01):
                selector.unregister(key.fileobj)
                links[key.data].discard(key.fileobj)
                key.fileobj.close()
            for address in self.addresses:
                while (len(links[address]) < self.per_address and
                       opened < (time.monotonic() - started) * self.per_second):
                    opened += 1
                    try:
                        link = socket.create_connection(("127.0.0.1", self.port), timeout=1,
                                                        source_address=(address, 0))
                    except OSError:
                        break
                    links[address].add(link)
                    selector.register(link, selectors.EVENT_READ, address)
            self.held = sum(len(held) for held in links.values())
        for held in links.values():
            for link in held:
                link.close()

    def stop(self):
        self.running = False
        self.join(10)


@case
def heads_through_a_proxy(executable):
    """Behind haproxy with PROXY v2 and --trusted-proxy, one client opens 300 connections a
    second and never sends a head: the bounds count the address the PROXY header names, so
    players through the proxy and direct ones still join, and /healthz answers. Then twenty
    clients fill every unfinished head the server takes: /healthz, /readyz and /metrics from
    this host are still answered."""
    with game(executable, ["--trusted-proxy", "127.0.0.1"]) as (server, watcher), \
            haproxy(server.directory.name) as port:
        holder = HeadHolder(port, ["127.0.0.2"], 600, 300)
        try:
            time.sleep(3)
            statuses = {"through the proxy": {}, "direct": {}}
            for way, options in (("through the proxy", {"port": port, "source": ("127.0.0.3", 0)}),
                                 ("direct", {"source": ("127.0.0.4", 0)})):
                for _ in range(20):
                    player = Connection(**options)
                    try:
                        status = player.upgrade()
                    except (OSError, AssertionError, Closed) as error:
                        status = type(error).__name__
                    finally:
                        player.close()
                    statuses[way][status] = statuses[way].get(status, 0) + 1
            health = http_get("/healthz")
            held = holder.held
        finally:
            holder.stop()
        print(f"  one client held {held} links through the proxy; players answered {statuses}; /healthz {health}")
        # Before this client was counted by its address, none of them got in. A server slowed
        # down (by the sanitizers) may find the door full for a moment with links whose PROXY
        # header it has not read yet, and refuse a few.
        if any(answers.get(101, 0) < 15 for answers in statuses.values()):
            raise AssertionError(f"players were kept out by one client's unfinished heads: {statuses}")
        if health != 200:
            raise AssertionError(f"/healthz answered {health} while one client held unfinished heads")
        server.wait_for_log(r"^Connection from 127\.0\.0\.2 refused: too many unfinished requests from this address$")

        many = [f"127.0.0.{n}" for n in range(10, 30)]
        holder = HeadHolder(port, many, 16, 200)
        try:
            time.sleep(3)
            answers = {}
            for _ in range(5):
                for path in ("/healthz", "/readyz", "/metrics"):
                    answers.setdefault(path, []).append(http_get(path))
                time.sleep(0.2)
            held = holder.held
        finally:
            holder.stop()
        print(f"  twenty clients held {held} links through the proxy; this host's checks were answered {answers}")
        server.wait_for_log(r"^Connection from 127\.0\.0\.\d+ refused: too many unfinished requests$")
        # A link through the proxy here that takes a reserved place keeps it until its PROXY
        # header is read and it is refused; a flood that replaces such links at once can take
        # the reserve for a moment.
        if any(statuses.count(200) < 4 for statuses in answers.values()):
            raise AssertionError(f"this host's checks were refused while heads filled the door: {answers}")


@case
def churn(executable):
    """Joining and leaving in a loop from 127.0.0.2, with heads of 2650 short lines: past
    the rate of new connections per address the client gets 429 and a log line, while
    127.0.0.1 is never limited; the game keeps its pace."""
    with game(executable, ["--max-new-connections-per-address", "20"]) as (server, watcher):
        padding = "".join(f"X-{n}: {n}\r\n" for n in range(2650))[:7500]
        padding = padding[:padding.rfind("\r\n") + 2]
        start = time.monotonic()
        statuses = {}
        while time.monotonic() - start < 4:
            connection = Connection(source=("127.0.0.2", 0))
            try:
                status = connection.upgrade(extra_headers=padding)
            except (OSError, AssertionError, Closed) as error:
                status = type(error).__name__
            finally:
                connection.close()
            statuses[status] = statuses.get(status, 0) + 1
        rate = watcher.rate_since(start)
        print(f"  answers from 127.0.0.2 in 4 s: {statuses}; the watcher got {rate:.1f} updates/s")
        if not statuses.get(101) or not statuses.get(429):
            raise AssertionError(f"expected some upgrades and some 429s: {statuses}")
        if statuses[101] > 20 * 5 + 20:
            raise AssertionError(f"{statuses[101]} connections in 4 s passed a limit of 20 a second")
        server.wait_for_log(r"^Connection from (::ffff:)?127\.0\.0\.2 refused: too many new connections from this address$")
        refusal_lines = [m for m in server.log_messages() if "127.0.0.2 refused" in m or "127.0.0.2:" in m]
        if len(refusal_lines) > 14:
            raise AssertionError(f"{len(refusal_lines)} log lines for the refusals of one address in 4 s")
        for _ in range(60):
            own = Connection()
            try:
                if own.upgrade() != 101:
                    raise AssertionError(f"127.0.0.1 was limited: {own.status}")
            finally:
                own.close()


@case
def snapshot_non_readers(executable):
    """In a world with a trail snapshot of over a hundred kilobytes, 64 clients from one
    address join and never read: each is dropped once its snapshot is overdue, and the
    server's memory stays bounded."""
    # Without the lines of every message sent, the log stays small enough to read often.
    with game(executable, ["--no-sent-log"]) as (server, watcher):
        bots = []
        try:
            for _ in range(20):
                bots.append(Connection())
                bots[-1].join()

            def respawn():
                for bot in bots:
                    with contextlib.suppress(OSError):
                        bot.sock.send(frame(TEXT, "spacedown"))

            with draining(bots, respawn):
                size = grow_snapshot(150_000)
                baseline = server.resident_bytes()
                idle = []
                for _ in range(64):
                    idle.append(Connection(source=("127.0.0.2", 0), receive_buffer=4096))
                    idle[-1].send_head()
                    time.sleep(0.02)  # within the rate of new connections per address
                peak, dropped = baseline, 0
                deadline = time.monotonic() + 30
                while dropped < 64 and time.monotonic() < deadline:
                    peak = max(peak, server.resident_bytes())
                    dropped = sum(1 for m in server.log_messages() if re.fullmatch(r"Player \d+ dropped for not reading", m))
                    time.sleep(0.25)
                for connection in idle:
                    connection.close()
        finally:
            for bot in bots:
                bot.close()
        growth = (peak - baseline) / (1 << 20)
        print(f"  trail snapshot {size} bytes; {dropped} of 64 non-readers dropped; resident memory grew {growth:.1f} MiB at most")
        if dropped < 64:
            raise AssertionError(f"only {dropped} of 64 clients that never read were dropped within 30 s")
        if growth > 64:
            raise AssertionError(f"resident memory grew {growth:.1f} MiB with 64 clients that never read")


def grow_snapshot(target, timeout=60):
    """Waits until a joining player's trail snapshot is at least target bytes; its size."""
    size = 0
    deadline = time.monotonic() + timeout
    while size < target:
        if time.monotonic() > deadline:
            raise AssertionError(f"the trail snapshot reached only {size} bytes in {timeout} s")
        time.sleep(1)
        probe = Connection()
        try:
            probe.upgrade()
            probe.read_message()
            size = len(probe.read_message(timeout=10))
        finally:
            probe.close()
    return size


@case
def close_codes(executable):
    """A close frame is answered with its status when a client may send that status, else
    with 1002; a one-byte status with 1002; a reason that is not UTF-8 with 1007."""
    cases = {
        "1000": (close_frame(1000), 1000),
        "1001": (close_frame(1001), 1001),
        "4000, private use": (close_frame(4000), 4000),
        "no status": (frame(0x8, b""), 1000),
        "1005, never sent": (close_frame(1005), 1002),
        "1006, never sent": (close_frame(1006), 1002),
        "1015, never sent": (close_frame(1015), 1002),
        "1004, reserved": (close_frame(1004), 1002),
        "999": (close_frame(999), 1002),
        "0": (close_frame(0), 1002),
        "5000": (close_frame(5000), 1002),
        "one byte": (frame(0x8, b"\x03"), 1002),
        "reason not UTF-8": (close_frame(1000, b"\xff\xfe"), 1007),
    }
    with game(executable):
        expect_close_statuses(cases)


@case
def framing_faults(executable):
    """Corrupt DEFLATE data closes with 1007; a 64-bit length with its top bit set with 1002."""
    cases = {
        "corrupt DEFLATE": (frame(TEXT, b"\xff\xff\xff\xff\xff\xff", rsv1=True), 1007),
        "length with the top bit set": (bytes([0x81, 0xFF]) + bytes([0x80]) + bytes(6) + b"\x01" + os.urandom(4), 1002),
    }
    with game(executable):
        expect_close_statuses(cases, extra_headers="Sec-WebSocket-Extensions: permessage-deflate\r\n")


def expect_close_statuses(cases, extra_headers=""):
    """For each case a new player sends the bytes; the server must close with the status."""
    for name, (sent, expected) in cases.items():
        connection = Connection()
        connection.join(extra_headers=extra_headers)
        connection.send(sent)
        status = connection.read_close_status(timeout=5)
        connection.close()
        if status != expected:
            raise AssertionError(f"{name}: answered {status}, not {expected}")


@case
def mass_leave(executable):
    """150 players gone in the same moment: the leaves are announced in slices, so the
    watching player's world updates never pause for long."""
    with game(executable) as (server, watcher):
        crowd = []
        for _ in range(150):
            crowd.append(Connection())
            crowd[-1].join()
        time.sleep(1)
        start = time.monotonic()
        for member in crowd:
            member.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            member.close()
        deadline = time.monotonic() + 20
        while len(player_ids(watcher.next_update())) > 1:
            if time.monotonic() > deadline:
                raise AssertionError("the leaves were not all announced within 20 s")
        time.sleep(0.5)
        gap = watcher.worst_gap_since(start)
        print(f"  the longest pause between two world updates: {gap * 1000:.0f} ms")
        if gap > 0.3:
            raise AssertionError(f"the watching player waited {gap * 1000:.0f} ms for a world update while 150 players left")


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
