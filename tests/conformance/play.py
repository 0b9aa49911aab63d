#!/usr/bin/python3
"""One short game against the running server through Python's websockets library.

Usage: play.py deflate|plain [URL]
deflate offers permessage-deflate and expects the server to agree; plain offers nothing.
Exits 0 when the game went as it should, 1 with the reason otherwise.
"""
import asyncio
import re
import sys

import websockets

TIMEOUT_S = 10


class Failure(Exception):
    pass


async def receive(socket, what):
    try:
        message = await asyncio.wait_for(socket.recv(), TIMEOUT_S)
    except asyncio.TimeoutError:
        raise Failure(f"no {what} within {TIMEOUT_S} s") from None
    if not isinstance(message, str):
        raise Failure(f"a binary message where {what} was due")
    return message


async def receive_until(socket, what, accept):
    """Reads messages until one is accepted; world updates keep coming meanwhile."""
    async def wait():
        while True:
            message = await receive(socket, what)
            if accept(message):
                return message
    try:
        return await asyncio.wait_for(wait(), TIMEOUT_S)
    except asyncio.TimeoutError:
        raise Failure(f"no {what} within {TIMEOUT_S} s") from None


async def play(url, deflate):
    async with websockets.connect(url, compression="deflate" if deflate else None, max_size=None) as socket:
        welcome = await receive(socket, "welcome")
        match = re.fullmatch(r"\(\{clientPlayerId:(\d+)\}\)", welcome)
        if not match:
            raise Failure(f"first message is not the welcome: {welcome[:80]!r}")
        player = match.group(1)

        snapshot = await receive(socket, "trail snapshot")
        if not snapshot.startswith("({newTrails: [") or not snapshot.endswith("]})"):
            raise Failure(f"second message is not the trail snapshot: {snapshot[:80]!r}")

        await socket.send("spacedown")
        alive = re.compile(r"\{id:" + player + r",pos:\[[^\]]*\],alive:true")
        await receive_until(socket, f"world update with player {player} alive",
                            lambda m: m.startswith("({players: [") and alive.search(m))

        await socket.send("leftdown")
        await socket.send("leftup")
        await receive_until(socket, "world update after steering", lambda m: m.startswith("({players: ["))

        agreed = [extension.name for extension in socket.extensions]
        if deflate and agreed != ["permessage-deflate"]:
            raise Failure(f"the server did not agree to permessage-deflate (agreed: {agreed or 'nothing'})")
        if not deflate and agreed:
            raise Failure(f"extensions agreed although none was offered: {agreed}")


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("deflate", "plain"):
        sys.exit(__doc__)
    mode = sys.argv[1]
    url = sys.argv[2] if len(sys.argv) > 2 else "ws://127.0.0.1:10001/"
    try:
        asyncio.run(play(url, mode == "deflate"))
    except (Failure, OSError, websockets.exceptions.WebSocketException) as error:
        print(f"FAIL python websockets {websockets.__version__} ({mode}): {error}", file=sys.stderr)
        sys.exit(1)
    print(f"ok python websockets {websockets.__version__} ({mode})")


if __name__ == "__main__":
    main()
