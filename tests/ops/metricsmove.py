"""Every metric an operator alerts on moves when its event happens, against the real executable:
protocol errors, refusals by reason, requests rejected by reason, step lateness, the age of the
oldest message a client has not received, compressed bytes against plain, and the build."""
import os
import re
import socket
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "hostile"))
from harness import Server  # noqa: E402
from wire import TEXT, Closed, Connection, frame  # noqa: E402

FORWARDED = b"X-Forwarded-For: 203.0.113.9\r\n"
DEFLATE = b"Sec-WebSocket-Extensions: permessage-deflate\r\n"


def scrape():
    with urllib.request.urlopen("http://127.0.0.1:10001/metrics", timeout=10) as answer:
        text = answer.read().decode()
    return {name: float(value) for name, value in re.findall(r"^(\S+) (\S+)$", text, re.M)}


def upgrade_with(connection, headers):
    connection.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:10001\r\nUpgrade: websocket\r\n"
                    b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    b"Sec-WebSocket-Version: 13\r\n" + headers + b"\r\n")
    return connection.read_response_head()


def wait_until(what, check, timeout=20):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting until {what}")
        time.sleep(0.1)


def main(executable):
    server = Server(executable, ["--trusted-proxy", "127.0.0.1", "--max-connections", "8",
                                 "--max-connections-per-address", "1", "--max-lag-ms", "60000"])
    moved = {}
    try:
        before = scrape()

        # Protocol errors: an unmasked frame, a message over 4 KiB, text that is not UTF-8.
        for bad in (frame(TEXT, "leftdown", masked=False), frame(TEXT, "x" * 5000),
                    frame(TEXT, b"\xff\xfe")):
            player = Connection()
            player.join()
            player.send(bad)
            try:
                player.read_close_status()
            except Closed:
                pass
            player.close()

        # The per-address cap, by the address a trusted proxy forwards.
        first = Connection()
        assert upgrade_with(first, FORWARDED) == 101
        second = Connection()
        assert upgrade_with(second, FORWARDED) == 503
        second.close()
        unreadable = Connection()
        assert upgrade_with(unreadable, b"X-Forwarded-For: unknown\r\n") == 400
        unreadable.close()

        # Heads: never finished, too large, a PROXY header that is not one, a handshake of
        # another WebSocket version.
        silent = Connection()
        oversized = Connection()
        oversized.send(b"GET / HTTP/1.1\r\nX: " + b"x" * 9000)
        broken_proxy = Connection()
        broken_proxy.send(b"PROXY TCP4 nonsense\r\n")
        old_version = Connection()
        old_version.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n")
        assert old_version.read_response_head() == 400

        # A compressing client, and one that stops reading (a receive buffer that fills at once).
        compressing = Connection()
        assert upgrade_with(compressing, DEFLATE) == 101
        stuck = Connection(receive_buffer=2048)
        stuck.send_head()

        # The cap on players: eight in all, of which three play (first, compressing, stuck); five
        # more fill it, and the next is refused.
        filler = [Connection() for _ in range(5)]
        for connection in filler:
            assert upgrade_with(connection, b"") == 101
        over = Connection()
        assert upgrade_with(over, b"") == 503
        for connection in filler + [first, over]:
            connection.close()

        # The silent head runs into its deadline; the stuck client falls behind meanwhile.
        wait_until("the silent connection has timed out", lambda: scrape().get(
            'grellow_requests_rejected_total{reason="head_timeout"}', 0) >= 1)
        wait_until("a client has fallen behind", lambda: scrape().get(
            "grellow_oldest_unreceived_message_age_seconds", 0) > 0.5)
        after = scrape()
        for name, value in after.items():
            if value != before.get(name, 0):
                moved[name] = value - before.get(name, 0)
        for connection in (silent, oversized, broken_proxy, old_version, compressing, stuck):
            connection.close()
        server.stop()
    finally:
        server.kill()

    expected = [
        'grellow_clients_dropped_total{reason="protocol_error"}',
        'grellow_connections_refused_total{reason="per_address"}',
        'grellow_connections_refused_total{reason="server_full"}',
        'grellow_requests_rejected_total{reason="head_timeout"}',
        'grellow_requests_rejected_total{reason="head_too_large"}',
        'grellow_requests_rejected_total{reason="bad_proxy_header"}',
        'grellow_requests_rejected_total{reason="bad_forwarded_address"}',
        'grellow_requests_rejected_total{reason="bad_handshake"}',
        "grellow_step_lateness_seconds_count",
        'grellow_step_lateness_seconds_bucket{le="+Inf"}',
        "grellow_oldest_unreceived_message_age_seconds",
        "grellow_compressed_plain_bytes_total",
        "grellow_compressed_frame_bytes_total",
    ]
    still = [name for name in expected if name not in moved]
    if still:
        raise AssertionError(f"did not move: {still}; moved: {moved}")
    assert moved['grellow_clients_dropped_total{reason="protocol_error"}'] == 3, moved
    assert after["grellow_compressed_frame_bytes_total"] < after["grellow_compressed_plain_bytes_total"], after
    build = [name for name in after if name.startswith("grellow_build_info{version=")]
    assert build and after[build[0]] == 1, "no build information"
    print("moved:", ", ".join(f"{name} +{delta:g}" for name, delta in sorted(moved.items())))


if __name__ == "__main__":
    main(sys.argv[1])
