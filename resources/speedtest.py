#!/usr/bin/env python3
"""Measures the connection's latency, download rate and upload rate against an HTTP
speed-test server.

The server needs two endpoints:
  GET  /__down?bytes=N   answers with N bytes
  POST /__up             accepts a body of any size

One flushed line per figure goes to standard output:
  Ping: 12.3 ms
  Download: 93.52 Mbit/s
  Upload: 41.10 Mbit/s
While a direction is measured its line is repeated about once a second with the figure so
far; the last line of each label is the result. Errors go to standard error and the exit
status is 1 (2 for bad arguments, 130 when interrupted).

Each direction runs several connections in parallel for a fixed time. The first part of that
time is a warm-up (TCP slow start, connection set-up) and is not counted; the rest is cut into
short intervals and the result is the median of their rates, which one stalled interval or
one burst cannot move much. Latency is the median of small requests on an open connection.

Only the Python standard library is used.
"""

import argparse
import http.client
import statistics
import sys
import threading
import time
import urllib.parse

USER_AGENT = "clarimond-speedtest/1"
BLOCK = 64 * 1024
SAMPLE_INTERVAL = 0.2  # seconds per rate sample


class TestError(Exception):
    pass


class Server:
    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise TestError("the server must be an http:// or https:// URL: %r" % url)
        self.scheme = parts.scheme
        self.host = parts.hostname
        self.port = parts.port
        self.base = parts.path.rstrip("/")
        self.url = url

    def connect(self, timeout):
        cls = http.client.HTTPSConnection if self.scheme == "https" else http.client.HTTPConnection
        return cls(self.host, self.port, timeout=timeout)

    def path(self, endpoint):
        return self.base + endpoint


def emit(label, text):
    sys.stdout.write("%s: %s\n" % (label, text))
    sys.stdout.flush()


def request(conn, method, path, body=None, headers=None):
    h = {"User-Agent": USER_AGENT, "Connection": "keep-alive"}
    if headers:
        h.update(headers)
    conn.request(method, path, body=body, headers=h)
    return conn.getresponse()


def resolve_redirect(server, timeout):
    """Follows one redirect of the server to another base URL (http to https, say)."""
    conn = server.connect(timeout)
    try:
        resp = request(conn, "GET", server.path("/__down?bytes=0"))
        resp.read()
        if resp.status in (301, 302, 307, 308):
            location = resp.getheader("Location") or ""
            target = urllib.parse.urlsplit(urllib.parse.urljoin(server.url + "/", location))
            base = target.path
            if base.endswith("/__down"):
                base = base[: -len("/__down")]
            return Server(urllib.parse.urlunsplit((target.scheme, target.netloc, base, "", "")))
        if resp.status != 200:
            raise TestError("the server answered %d %s" % (resp.status, resp.reason))
        return server
    finally:
        conn.close()


def measure_ping(server, count, timeout):
    conn = server.connect(timeout)
    samples = []
    try:
        for i in range(count + 1):
            start = time.perf_counter()
            resp = request(conn, "GET", server.path("/__down?bytes=0"))
            resp.read()
            elapsed = time.perf_counter() - start
            if resp.status != 200:
                raise TestError("the server answered %d %s" % (resp.status, resp.reason))
            if i > 0:  # the first request also opens the connection
                samples.append(elapsed * 1000.0)
    finally:
        conn.close()
    return statistics.median(samples)


class Transfer:
    """Parallel streams in one direction, counting the bytes moved."""

    def __init__(self, server, streams, chunk, timeout, upload):
        self.server = server
        self.streams = streams
        self.chunk = chunk
        self.timeout = timeout
        self.upload = upload
        self.lock = threading.Lock()
        self.total = 0
        self.stop = threading.Event()
        self.errors = []

    def add(self, n):
        with self.lock:
            self.total += n

    def moved(self):
        with self.lock:
            return self.total

    def body(self):
        block = b"0" * BLOCK
        left = self.chunk
        while left > 0:
            if self.stop.is_set():
                raise TestError("stopped")
            piece = block if left >= BLOCK else block[:left]
            left -= len(piece)
            self.add(len(piece))
            yield piece

    def worker(self):
        conn = None
        try:
            while not self.stop.is_set():
                if conn is None:
                    conn = self.server.connect(self.timeout)
                if self.upload:
                    resp = request(conn, "POST", self.server.path("/__up"), body=self.body(),
                                   headers={"Content-Length": str(self.chunk),
                                            "Content-Type": "application/octet-stream"})
                    resp.read()
                    if resp.status != 200:
                        raise TestError("upload answered %d %s" % (resp.status, resp.reason))
                else:
                    resp = request(conn, "GET",
                                   self.server.path("/__down?bytes=%d" % self.chunk))
                    if resp.status != 200:
                        raise TestError("download answered %d %s" % (resp.status, resp.reason))
                    while not self.stop.is_set():
                        data = resp.read(BLOCK)
                        if not data:
                            break
                        self.add(len(data))
                    if self.stop.is_set():
                        break
        except TestError as e:
            if not self.stop.is_set():
                self.errors.append(str(e))
        except (OSError, http.client.HTTPException) as e:
            if not self.stop.is_set():
                self.errors.append("%s: %s" % (type(e).__name__, e))
        finally:
            if conn is not None:
                conn.close()

    def run(self, label, duration, warmup):
        threads = [threading.Thread(target=self.worker, daemon=True) for _ in range(self.streams)]
        for t in threads:
            t.start()
        start = time.perf_counter()
        last_time, last_bytes = start, 0
        samples = []
        next_report = start + warmup + 1.0
        try:
            while True:
                time.sleep(SAMPLE_INTERVAL)
                now = time.perf_counter()
                moved = self.moved()
                if now - start > warmup and now > last_time:
                    samples.append((moved - last_bytes) * 8 / (now - last_time) / 1e6)
                last_time, last_bytes = now, moved
                if now - start >= duration:
                    break
                if len(self.errors) == self.streams:
                    break
                if samples and now >= next_report:
                    emit(label, "%.2f Mbit/s" % statistics.median(samples))
                    next_report = now + 1.0
        finally:
            self.stop.set()
        for t in threads:
            t.join(self.timeout)
        if self.moved() == 0 or not samples:
            raise TestError(self.errors[0] if self.errors else "no data moved")
        return statistics.median(samples)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", default="http://speed.cloudflare.com",
                        help="base URL of the server (default: %(default)s)")
    parser.add_argument("--duration", type=float, default=8.0,
                        help="seconds per direction (default: %(default)s)")
    parser.add_argument("--warmup", type=float, default=None,
                        help="seconds not counted at the start of each direction "
                             "(default: a quarter of the duration, at most 2)")
    parser.add_argument("--streams", type=int, default=4,
                        help="parallel connections (default: %(default)s)")
    parser.add_argument("--pings", type=int, default=10,
                        help="latency samples (default: %(default)s)")
    parser.add_argument("--download-bytes", type=int, default=25_000_000,
                        help="bytes per download request (default: %(default)s)")
    parser.add_argument("--upload-bytes", type=int, default=5_000_000,
                        help="bytes per upload request (default: %(default)s)")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds before a silent connection counts as failed")
    args = parser.parse_args(argv)
    if not (0.5 <= args.duration <= 120 and 1 <= args.streams <= 32 and 1 <= args.pings <= 100
            and args.download_bytes > 0 and args.upload_bytes > 0 and args.timeout > 0):
        parser.error("a value is out of range")
    warmup = args.warmup if args.warmup is not None else min(2.0, args.duration / 4)
    warmup = max(0.0, min(warmup, args.duration / 2))

    try:
        server = resolve_redirect(Server(args.server), args.timeout)
        emit("Ping", "%.1f ms" % measure_ping(server, args.pings, args.timeout))
        down = Transfer(server, args.streams, args.download_bytes, args.timeout, upload=False)
        emit("Download", "%.2f Mbit/s" % down.run("Download", args.duration, warmup))
        up = Transfer(server, args.streams, args.upload_bytes, args.timeout, upload=True)
        emit("Upload", "%.2f Mbit/s" % up.run("Upload", args.duration, warmup))
    except TestError as e:
        sys.stderr.write("speedtest: %s\n" % e)
        return 1
    except (OSError, http.client.HTTPException) as e:
        sys.stderr.write("speedtest: cannot reach %s: %s\n" % (args.server, e))
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
    except BrokenPipeError:
        sys.exit(1)
