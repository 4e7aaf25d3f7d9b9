"""HTTPS server for the update tests, on 127.0.0.1 and a port of the system's choice.

Prints the port on the first line of its standard output once it listens. Each request is
answered from the routes file (read again for every request, so a test may change it):

    {"/path": {"status": 200, "body": "text", "file": "/bytes/from/here", "location": "...",
               "content_type": "...", "hang": true, "stall_after": 65536, "length": 123,
               "chunked": true, "repeat": true, "piece": 1024, "interval": 0.05}}

"hang" accepts the request and never answers; "stall_after" sends the headers and that many
bytes of the body, then nothing more. "length" is the Content-Length announced instead of the
body's own (null: none, the body ends when the connection closes); "chunked" sends the body in
chunked encoding; "repeat" sends the body over and over without end; "piece" and "interval" send
it in pieces of that many bytes with a pause of that many seconds after each. "{port}" in a
location becomes the server's port. Every request is appended to the log file as one JSON line
before it is answered.
"""
import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--routes", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()

log_lock = threading.Lock()
forever = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *values):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
        with open(args.routes, encoding="utf-8") as routes_file:
            routes = json.load(routes_file)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "body": "not found", "content_type": "text/plain"}
        if route.get("hang"):
            forever.wait()
        if "file" in route:
            with open(route["file"], "rb") as source:
                data = source.read()
        else:
            data = route.get("body", "").encode("utf-8")
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"].replace("{port}", str(self.server.server_port)))
        self.send_header("Content-Type", route.get("content_type", "application/json"))
        chunked = route.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif "length" in route and route["length"] is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(route.get("length", len(data))))
        self.end_headers()
        stall = route.get("stall_after")
        if stall is not None:
            self.wfile.write(data[:stall])
            self.wfile.flush()
            forever.wait()
        try:
            self.send_body(data, route, chunked)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            # The client gave up, as it should for some routes.
            self.close_connection = True

    def send_body(self, data, route, chunked):
        piece = route.get("piece") or max(len(data), 1)
        interval = route.get("interval", 0)
        while True:
            for start in range(0, len(data), piece):
                part = data[start:start + piece]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                if interval:
                    self.wfile.flush()
                    time.sleep(interval)
            if not route.get("repeat") or not data:
                break
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    do_GET = answer
    do_POST = answer


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# The handshake happens in the connection's thread, so a client that gives up on the
# certificate cannot hold the accepting loop.
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_port, flush=True)
sys.stdout.close()
server.serve_forever()
