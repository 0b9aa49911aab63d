"""A WebSocket client on a raw socket, able to send what a well-behaved library never would."""
import base64
import contextlib
import os
import re
import socket
import struct
import time

GAME_PORT = 10001

TEXT, BINARY, CLOSE, PING, PONG = 0x1, 0x2, 0x8, 0x9, 0xA


class Closed(Exception):
    """The server ended the connection: code is the close status, None for a bare TCP close."""

    def __init__(self, code):
        super().__init__(f"connection closed ({'no close frame' if code is None else code})")
        self.code = code


def upgrade_head(host="127.0.0.1", path="/", extra_headers=""):
    key = base64.b64encode(os.urandom(16)).decode()
    return (f"GET {path} HTTP/1.1\r\nHost: {host}:{GAME_PORT}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{extra_headers}\r\n").encode()


def frame(opcode, payload, masked=True, fin=True, rsv1=False):
    if isinstance(payload, str):
        payload = payload.encode()
    head = bytes([(0x80 if fin else 0) | (0x40 if rsv1 else 0) | opcode])
    mask_bit = 0x80 if masked else 0
    if len(payload) < 126:
        head += bytes([mask_bit | len(payload)])
    elif len(payload) < 65536:
        head += bytes([mask_bit | 126]) + struct.pack("!H", len(payload))
    else:
        head += bytes([mask_bit | 127]) + struct.pack("!Q", len(payload))
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def close_frame(code=1000, reason=b""):
    return frame(CLOSE, struct.pack("!H", code) + reason)


def http_get(path, source=None, timeout=5, port=GAME_PORT):
    """The status of one plain HTTP request, from an optional source address."""
    connection = Connection(source=source, port=port)
    try:
        connection.send(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        return connection.read_response_head(timeout)
    finally:
        connection.close()


def player_ids(update):
    """The ids in a world update's player list."""
    players = update[len("({players: ["):update.find("], newTrails:")]
    return {int(found) for found in re.findall(r"\{id:(\d+),pos:", players)}


def is_alive(update, player):
    return re.search(r"\{id:%d,pos:\[[^\]]*\],alive:true" % player, update) is not None


class Connection:
    """One TCP link to the server (or a proxy in front of it on another port), optionally from
    a given source address and port, with a small receive buffer."""

    def __init__(self, server_address="127.0.0.1", source=None, receive_buffer=None, reuse_port=False,
                 port=GAME_PORT):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if reuse_port:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        if source:
            self.sock.bind(source)
        self.sock.settimeout(10)
        self.sock.connect((server_address, port))
        self.buffer = b""
        self.status = None
        self.player = None

    def source(self):
        return self.sock.getsockname()

    def send(self, data):
        self.sock.sendall(data)

    def send_text(self, text, masked=True):
        self.sock.sendall(frame(TEXT, text, masked))

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("nothing from the server in time")
        self.sock.settimeout(remaining)
        try:
            data = self.sock.recv(65536)
        except TimeoutError:
            raise TimeoutError(f"nothing from the server within {remaining:.1f} s") from None
        if not data:
            raise Closed(None)
        self.buffer += data

    def read_response_head(self, timeout=5):
        """Reads the HTTP response head; returns its status code. Bytes behind it stay buffered."""
        deadline = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.buffer:
            if not b"HTTP/1.1 ".startswith(self.buffer[:9]):
                raise AssertionError(f"bytes before any HTTP response: {self.buffer[:40]!r}")
            self._fill(deadline)
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 "):
            raise AssertionError(f"not an HTTP response: {head[:40]!r}")
        self.status = int(head.split()[1])
        return self.status

    def upgrade(self, extra=b"", server_host="127.0.0.1", timeout=5, extra_headers=""):
        """Sends the upgrade head (and extra bytes in the same write); returns the status."""
        self.send_head(extra, server_host, extra_headers)
        return self.read_response_head(timeout)

    def send_head(self, extra=b"", server_host="127.0.0.1", extra_headers=""):
        # A server that refuses at once may have closed before the head arrives; its
        # answer is still there to read.
        with contextlib.suppress(BrokenPipeError, ConnectionResetError):
            self.send(upgrade_head(server_host, extra_headers=extra_headers) + extra)

    def read_frame(self, timeout=5):
        """Returns (opcode, payload) of the next frame; raises Closed on a close frame."""
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 2:
                length = self.buffer[1] & 0x7F
                start = 2 + (2 if length == 126 else 8 if length == 127 else 0)
                if len(self.buffer) >= start:
                    if length == 126:
                        length = struct.unpack("!H", self.buffer[2:4])[0]
                    elif length == 127:
                        length = struct.unpack("!Q", self.buffer[2:10])[0]
                    if len(self.buffer) >= start + length:
                        opcode = self.buffer[0] & 0x0F
                        payload = self.buffer[start:start + length]
                        self.buffer = self.buffer[start + length:]
                        if opcode == CLOSE:
                            raise Closed(struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else 1005)
                        return opcode, payload
            self._fill(deadline)

    def read_message(self, timeout=5):
        """The next text message, skipping control frames."""
        deadline = time.monotonic() + timeout
        while True:
            opcode, payload = self.read_frame(max(0.0, deadline - time.monotonic()))
            if opcode == TEXT:
                return payload.decode()

    def read_until(self, accept, what, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self.read_message(max(0.001, deadline - time.monotonic()))
            if accept(message):
                return message
        raise AssertionError(f"no {what} within {timeout} s")

    def join(self, extra=b"", server_host="127.0.0.1", extra_headers=""):
        """Upgrades and reads the welcome and the trail snapshot; returns the player's id."""
        status = self.upgrade(extra, server_host, extra_headers=extra_headers)
        if status != 101:
            raise AssertionError(f"upgrade answered {status}, not 101")
        welcome = self.read_message()
        found = re.fullmatch(r"\(\{clientPlayerId:(\d+)\}\)", welcome)
        if not found:
            raise AssertionError(f"first message is not a welcome: {welcome[:80]!r}")
        self.player = int(found.group(1))
        snapshot = self.read_message()
        if not snapshot.startswith("({newTrails: ["):
            raise AssertionError(f"second message is not the trail snapshot: {snapshot[:80]!r}")
        return self.player

    def read_close_status(self, timeout=5):
        """Reads until the server closes; returns the close status (None: closed without
        a close frame). Fails if the connection is still open after timeout seconds."""
        deadline = time.monotonic() + timeout
        try:
            while True:
                self.read_frame(deadline - time.monotonic())
        except Closed as closed:
            return closed.code
        except ConnectionResetError:
            return None
        except TimeoutError:
            raise AssertionError(f"the server kept the connection open for {timeout} s") from None

    def close(self):
        self.sock.close()
