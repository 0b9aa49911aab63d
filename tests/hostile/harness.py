"""The real server in a directory of its own, and a well-behaved player watching it."""
import contextlib
import os
import re
import selectors
import signal
import socket
import subprocess
import tempfile
import threading
import time

from wire import Closed, Connection, is_alive


class Server:
    """Starts the executable headless with the given options, optionally under a low
    open-files limit, and waits until it listens."""

    def __init__(self, executable, options=(), open_files=None):
        self.directory = tempfile.TemporaryDirectory(prefix="grellow-hostile-")
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        command = [executable, *options]
        if open_files:
            command = ["prlimit", f"--nofile={open_files}:{open_files}", "--", *command]
        self.stderr = open(os.path.join(self.directory.name, "stderr"), "w+b")
        self.process = subprocess.Popen(command, cwd=self.directory.name, env=environment,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 20
        while "Server is listening" not in self.log():
            if self.process.poll() is not None:
                raise AssertionError(f"the server exited at start ({self.process.returncode}): {self.errors()}")
            if time.monotonic() > deadline:
                raise AssertionError("the server did not start listening within 20 s")
            time.sleep(0.05)

    def log(self):
        try:
            with open(os.path.join(self.directory.name, "grellow.log"), encoding="utf-8", errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def log_messages(self):
        """Log lines without their time stamps."""
        return [line[20:] for line in self.log().splitlines()]

    def wait_for_log(self, pattern, timeout=5):
        """The first log message matching the regular expression, waiting for it a while."""
        deadline = time.monotonic() + timeout
        while True:
            for message in self.log_messages():
                if re.search(pattern, message):
                    return message
            if time.monotonic() > deadline:
                raise AssertionError(f"no log line matching {pattern!r} within {timeout} s")
            time.sleep(0.05)

    def log_size(self):
        try:
            return os.path.getsize(os.path.join(self.directory.name, "grellow.log"))
        except FileNotFoundError:
            return 0

    def cpu_seconds(self):
        """User and system time the server has used, from /proc."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def resident_bytes(self):
        """The server's resident memory, from /proc."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmRSS in /proc")

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")[-3000:]

    def check_alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the server died (status {self.process.returncode}): {self.errors()}")

    def stop(self):
        """Ends the server with SIGTERM; it must exit cleanly, without sanitizer reports."""
        self.check_alive()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the server did not stop within 20 s of SIGTERM") from None
        if status != 0 or "Sanitizer" in self.errors() or "runtime error" in self.errors():
            raise AssertionError(f"the server exited with status {status}: {self.errors()}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.directory.cleanup()


class Watcher(threading.Thread):
    """A well-behaved player: joins, presses space, and reads every message, noting when
    each world update came and which players it listed."""

    def __init__(self):
        super().__init__(daemon=True)
        self.connection = Connection()
        self.player = self.connection.join()
        self.connection.send_text("spacedown")
        self.update_times = []
        self.last_update = None
        self.failure = None
        self.running = True
        self.lock = threading.Lock()
        self.start()

    def run(self):
        try:
            while self.running:
                message = self.connection.read_message(timeout=5)
                if message.startswith("({players: ["):
                    with self.lock:
                        self.update_times.append(time.monotonic())
                        self.last_update = message
                elif "deathBy" in message:
                    self.connection.send_text("spacedown")
        except (Closed, OSError, AssertionError) as error:
            if self.running:
                self.failure = f"the watching player lost the game: {error}"

    def next_update(self, timeout=5):
        """The first world update that arrives from now on."""
        with self.lock:
            seen = len(self.update_times)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.update_times) > seen:
                    return self.last_update
            time.sleep(0.005)
        raise AssertionError(f"the watching player got no world update within {timeout} s")

    def rate_since(self, start):
        """World updates per second received since the monotonic time `start`."""
        with self.lock:
            times = [t for t in self.update_times if t >= start]
        if len(times) < 2:
            return 0.0
        return (len(times) - 1) / (times[-1] - times[0])

    def worst_gap_since(self, start):
        with self.lock:
            times = [t for t in self.update_times if t >= start]
        return max((later - earlier for earlier, later in zip(times, times[1:])), default=0.0)

    def finish(self):
        """Stops watching; fails if the updates stopped or stalled for more than a second."""
        # A case may be over within milliseconds; the game must be seen going on after it.
        deadline = time.monotonic() + 3
        while len(self.update_times) < 10 and time.monotonic() < deadline and not self.failure:
            time.sleep(0.01)
        self.running = False
        with contextlib.suppress(OSError):
            self.connection.sock.shutdown(socket.SHUT_RDWR)
        self.join(5)
        if self.failure:
            raise AssertionError(self.failure)
        times = self.update_times
        if len(times) < 2:
            raise AssertionError(f"the watching player got {len(times)} world updates")
        worst = max(later - earlier for earlier, later in zip(times, times[1:]))
        if worst > 1.0:
            raise AssertionError(f"the watching player waited {worst:.2f} s between two world updates")
        span = times[-1] - times[0]
        return len(times) / span if span > 0 else 0.0


@contextlib.contextmanager
def draining(connections, every_half_second=None):
    """Reads and discards whatever the server sends the connections, in a thread, while the
    block runs; every_half_second(), if given, is called that often from the same thread."""
    selector = selectors.DefaultSelector()
    for connection in connections:
        selector.register(connection.sock, selectors.EVENT_READ)
    running = threading.Event()
    running.set()

    def read_everything():
        last_call = 0
        while running.is_set():
            for key, _ in selector.select(0.05):
                with contextlib.suppress(OSError):
                    if not key.fileobj.recv(1 << 16, socket.MSG_DONTWAIT):
                        selector.unregister(key.fileobj)
            if every_half_second and time.monotonic() - last_call > 0.5:
                last_call = time.monotonic()
                every_half_second()

    reader = threading.Thread(target=read_everything, daemon=True)
    reader.start()
    try:
        yield
    finally:
        running.clear()
        reader.join(5)


def check_new_player_is_welcomed():
    newcomer = Connection()
    try:
        newcomer.join()
    finally:
        newcomer.close()


def wait_until_alive(connection, player=None, updates=10):
    """True once one of the next world updates shows the player alive."""
    player = connection.player if player is None else player
    for _ in range(updates):
        update = connection.read_until(lambda m: m.startswith("({players: ["), "world update")
        if is_alive(update, player):
            return True
    return False

