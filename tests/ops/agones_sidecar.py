"""A stand-in for the Agones SDK sidecar's REST API: answers POST /ready and POST /health as
the sidecar does (200, "{}") and prints one line per request: method, path, content type, body.
Usage: agones_sidecar.py PORT"""
import http.server
import sys


class Sidecar(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        print(self.command, self.path, self.headers.get("Content-Type"), body, flush=True)
        known = self.path in ("/ready", "/health")
        self.send_response(200 if known else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Sidecar).serve_forever()
