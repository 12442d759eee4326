#!/usr/bin/env python3
"""A small HTTP server for the faults a real web server rarely shows: weak ETags, a wrong
Content-Range, a short body, a connection reset once, 416 for an empty file, a body without
Content-Length, 404, a server that ignores ranges, and an endless body without a length. Serves the bytes of one file given on the
command line; prints its port on the first line of standard output; ends when its standard input
closes."""
import http.server
import re
import socket
import sys
import threading

DATA = open(sys.argv[1], "rb").read()
STATE = {"reset_done": False}
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def parse_range(self):
        m = re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers.get("Range", ""))
        if not m:
            return None
        a, b = int(m.group(1)), int(m.group(2))
        return a, min(b, len(DATA) - 1)

    def send_part(self, a, b, content_range=None, body=None, etag=None):
        body = DATA[a:b + 1] if body is None else body
        self.send_response(206)
        self.send_header("Content-Range", content_range or f"bytes {a}-{b}/{len(DATA)}")
        self.send_header("Content-Length", str(len(body)))
        if etag:
            self.send_header("ETag", etag)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        rng = self.parse_range()
        if path == "/404":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/empty":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */0")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{len(DATA)}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/endless":
            # No ranges and no length: the file's bytes again and again until the client goes.
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                while True:
                    self.wfile.write(DATA)
            except OSError:
                pass
            return
        if path in ("/whole", "/nolength") or rng is None:
            self.send_response(200)
            if path != "/nolength":
                self.send_header("Content-Length", str(len(DATA)))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(DATA)
            if path == "/nolength":
                self.close_connection = True
            return
        a, b = rng
        if path == "/weak":
            if "If-Match" in self.headers:
                self.send_response(400)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_part(a, b, etag='W/"weak-tag"')
        elif path == "/wrongrange":
            if a == 0:
                self.send_part(a, b)
            else:
                self.send_part(a, b, content_range=f"bytes 0-{b - a}/{len(DATA)}")
        elif path == "/short":
            if a == 0 and b == 0:
                self.send_part(a, b)
            else:
                self.send_part(a, b, body=DATA[a:a + (b - a + 1) // 2], content_range=f"bytes {a}-{b}/{len(DATA)}")
        elif path == "/reset-once":
            with LOCK:
                reset = a > 0 and not STATE["reset_done"]
                if reset:
                    STATE["reset_done"] = True
            if reset:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.connection.close()
                self.close_connection = True
                return
            self.send_part(a, b)
        else:
            self.send_part(a, b)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


main()
