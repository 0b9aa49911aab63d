"""A stand-in for the Agones Allocator Service's REST API, written from its documented shapes:
POST /gameserverallocation with an AllocationRequest in JSON (64-bit numbers as strings), over
TLS that requires a client certificate signed by the given CA. It allocates from the game servers
in a JSON file, read at every request so that a test can change them:
  {"NAME": {"fleet": "worlds", "state": "Ready"|"Allocated", "count": N, "capacity": C}, ...}
Selectors are tried in order; within one, game servers are sorted by the priorities (Counter,
Ascending: least available first), then by name. A Ready one becomes Allocated in the file. Nothing
matching answers 429, as the service does by default. A request that is not of the documented
shape answers 400 and is printed.
It also stands in for the game servers' own /status, on a plain port, at /NAME/status.
Usage: agones_allocator.py STATE_FILE SERVER_CERT SERVER_KEY CLIENT_CA
Prints "allocator PORT" and "status PORT" once both listen."""
import http.server
import json
import re
import ssl
import sys
import threading

state_file, server_cert, server_key, client_ca = sys.argv[1:5]
lock = threading.Lock()
NUMBER = re.compile(r"^[0-9]+$")


def load():
    with open(state_file) as f:
        return json.load(f)


def shape_problem(request):
    if not isinstance(request.get("namespace"), str):
        return "namespace"
    selectors = request.get("gameServerSelectors")
    if not isinstance(selectors, list) or not selectors:
        return "gameServerSelectors"
    for selector in selectors:
        if selector.get("gameServerState", "READY") not in ("READY", "ALLOCATED"):
            return "gameServerState"
        if not isinstance(selector.get("matchLabels", {}), dict):
            return "matchLabels"
        for counter in selector.get("counters", {}).values():
            for field, value in counter.items():
                if field not in ("minCount", "maxCount", "minAvailable", "maxAvailable"):
                    return "counter selector field " + field
                if not isinstance(value, str) or not NUMBER.match(value):
                    return "int64 %s not written as a string" % field
    if request.get("scheduling", "Packed") not in ("Packed", "Distributed"):
        return "scheduling"
    for priority in request.get("priorities", []):
        if priority.get("type") not in ("Counter", "List") or priority.get("order") not in (
            "Ascending",
            "Descending",
        ):
            return "priorities"
    return None


def matches(server, selector):
    labels = selector.get("matchLabels", {})
    if any(key != "agones.dev/fleet" or value != server["fleet"] for key, value in labels.items()):
        return False
    wanted = {"READY": "Ready", "ALLOCATED": "Allocated"}[selector.get("gameServerState", "READY")]
    if server["state"] != wanted:
        return False
    available = server["capacity"] - server["count"]
    for key, counter in selector.get("counters", {}).items():
        if key != "players":
            return False
        if available < int(counter.get("minAvailable", "0")):
            return False
        maximum = int(counter.get("maxAvailable", "0"))
        if maximum and available > maximum:
            return False
    return True


def sort_key(priorities):
    def key(item):
        name, server = item
        keys = []
        for priority in priorities:
            if priority["type"] == "Counter" and priority.get("key") == "players":
                available = server["capacity"] - server["count"]
                keys.append(available if priority["order"] == "Ascending" else -available)
        return keys + [name]

    return key


def allocate(request):
    with lock:
        servers = load()
        for selector in request["gameServerSelectors"]:
            found = sorted(
                ((n, s) for n, s in servers.items() if matches(s, selector)),
                key=sort_key(request.get("priorities", [])),
            )
            if found:
                name, server = found[0]
                server["state"] = "Allocated"
                with open(state_file, "w") as f:
                    json.dump(servers, f)
                return {
                    "gameServerName": name,
                    "ports": [{"name": "default", "port": 7654}],
                    "address": "10.0.0.7",
                    "addresses": [{"type": "InternalIP", "address": "10.0.0.7"}],
                    "nodeName": "node-1",
                    "source": "local",
                    "counters": {
                        "players": {
                            "count": str(server["count"]),
                            "capacity": str(server["capacity"]),
                        }
                    },
                }
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Allocator(Handler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path != "/gameserverallocation":
            return self.answer(404, {"code": 5, "message": "Not Found"})
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        problem = "not JSON" if not isinstance(request, dict) else shape_problem(request)
        if problem:
            print("bad request:", problem, body.decode(errors="replace"), flush=True)
            return self.answer(400, {"code": 3, "message": problem})
        allocation = allocate(request)
        if allocation is None:
            return self.answer(429, {"code": 8, "message": "no available GameServer to allocate"})
        self.answer(200, allocation)


class Status(Handler):
    def do_GET(self):
        match = re.match(r"^/([^/]+)/status$", self.path)
        server = load().get(match.group(1)) if match else None
        if server is None:
            return self.answer(404, {})
        ready = server["count"] < server["capacity"]
        self.answer(
            200, {"players": server["count"], "capacity": server["capacity"], "ready": ready}
        )


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(server_cert, server_key)
context.verify_mode = ssl.CERT_REQUIRED
context.load_verify_locations(client_ca)
allocator = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Allocator)
allocator.socket = context.wrap_socket(allocator.socket, server_side=True)
status = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Status)
threading.Thread(target=status.serve_forever, daemon=True).start()
print("allocator", allocator.server_address[1], flush=True)
print("status", status.server_address[1], flush=True)
allocator.serve_forever()
