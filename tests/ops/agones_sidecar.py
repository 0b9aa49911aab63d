"""A stand-in for the Agones SDK sidecar's REST API, from its documented shapes: POST /ready,
/health, /allocate and /shutdown answer 200 "{}"; GET and PATCH /v1beta1/counters/players keep
the one counter the GameServer declares, as the SDK does: 64-bit numbers go out as strings and
come in as strings or numbers, "capacity" is applied before "count" and "countDiff", and a count
outside [0, capacity] is refused with 400 and gRPC's OUT_OF_RANGE (code 11), leaving the counter
as it was; any other counter is NOT_FOUND (404, code 5). With --fail N the first N requests
answer 503, as a sidecar still starting may.
Prints one line per request: method, path, content type, body.
Usage: agones_sidecar.py PORT [--capacity N] [--fail N]"""
import argparse
import http.server
import json
import threading

arguments = argparse.ArgumentParser()
arguments.add_argument("port", type=int)
arguments.add_argument("--capacity", type=int, default=0)
arguments.add_argument("--fail", type=int, default=0)
options = arguments.parse_args()

players = {"count": 0, "capacity": options.capacity}
failures_left = options.fail
lock = threading.Lock()


def error(code, message):
    return {"code": code, "message": message, "details": []}


def update_counter(update):
    """The new counter, or the error that refuses the update."""
    counter = dict(players)
    if update.get("capacity") is not None:
        counter["capacity"] = int(update["capacity"])
        if counter["capacity"] < 0:
            return None, error(11, "capacity must be at least 0")
    if update.get("count") is not None:
        counter["count"] = int(update["count"])
    if update.get("countDiff") is not None:
        counter["count"] += int(update["countDiff"])
    if not 0 <= counter["count"] <= counter["capacity"]:
        return None, error(11, f"count {counter['count']} is out of range [0, {counter['capacity']}]")
    return counter, None


class Sidecar(http.server.BaseHTTPRequestHandler):
    def handle_request(self):
        global failures_left, players
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        with lock:
            # One line a request, whole: requests come on threads of their own.
            print(self.command, self.path, self.headers.get("Content-Type"), body, flush=True)
            if failures_left > 0:
                failures_left -= 1
                return self.answer(503, error(14, "the SDK server is not ready"))
            if self.command == "POST" and self.path in ("/ready", "/health", "/allocate", "/shutdown"):
                return self.answer(200, {})
            if not self.path.startswith("/v1beta1/counters/"):
                return self.answer(404, error(5, f"{self.path} not found"))
            if self.path != "/v1beta1/counters/players":
                return self.answer(404, error(5, f"counter not found: {self.path}"))
            if self.command == "PATCH":
                try:
                    counter, refusal = update_counter(json.loads(body))
                except (ValueError, TypeError, AttributeError) as fault:
                    return self.answer(400, error(3, f"bad request: {fault}"))
                if refusal:
                    return self.answer(400, refusal)
                players = counter
            elif self.command != "GET":
                return self.answer(405, error(12, "method not allowed"))
            return self.answer(200, {"name": "players", "count": str(players["count"]),
                                     "capacity": str(players["capacity"])})

    do_GET = do_POST = do_PATCH = handle_request

    def answer(self, status, document):
        text = json.dumps(document).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Sidecar).serve_forever()
