#!/usr/bin/env python3
"""A loopback speed-test server for the tests: GET /__down?bytes=N and POST /__up.

Listens on 127.0.0.1 on a free port, prints the port on the first line, and ends by itself
after --lifetime seconds. --status makes every answer
that status instead.
"""
import argparse
import http.server
import os
import threading
import urllib.parse

BLOCK = 64 * 1024


def make_handler(status):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, code, body=b""):
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path != "/__down":
                return self.reply(404)
            if status != 200:
                return self.reply(status)
            try:
                n = int(urllib.parse.parse_qs(url.query).get("bytes", ["0"])[0])
            except ValueError:
                return self.reply(400)
            n = max(0, min(n, 200_000_000))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            block = b"x" * BLOCK
            try:
                while n > 0:
                    piece = block if n >= BLOCK else block[:n]
                    self.wfile.write(piece)
                    n -= len(piece)
            except OSError:
                self.close_connection = True

        def do_POST(self):
            if urllib.parse.urlsplit(self.path).path != "/__up":
                return self.reply(404)
            left = int(self.headers.get("Content-Length", "0"))
            try:
                while left > 0:
                    data = self.rfile.read(min(BLOCK, left))
                    if not data:
                        break
                    left -= len(data)
            except OSError:
                self.close_connection = True
                return
            self.reply(status, b"ok" if status == 200 else b"")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=60)
    parser.add_argument("--status", type=int, default=200)
    args = parser.parse_args()
    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # a client that hangs up mid-transfer is the normal end of a stream

    server = Server(("127.0.0.1", 0), make_handler(args.status))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
