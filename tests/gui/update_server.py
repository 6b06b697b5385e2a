#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the update service, for the update-check tests.

Usage: update_server.py CERT KEY FOLDER
Listens on 127.0.0.1 at a free port and prints "port N". Before each answer
it reads FOLDER/scenario.json, which maps "version" and "changelog" to
{"status": int, "body": text, "mode": "plain"|"redirect"|"trickle"|"endless",
"version": the running version the client must send}. Each request is
appended to FOLDER/requests.log as "<path> <query>". A request without the
expected headers or query order is answered 400 with the reason as body.
Every answer is bounded in size and time; the server stops when its
standard input closes.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

CERT, KEY, FOLDER = sys.argv[1:4]
ENDLESS_CAP = 1 << 30  # a "1 GiB" close-delimited body, unless the client stops first
TRICKLE_DELAY = 0.25


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def scenario(self):
        with open(os.path.join(FOLDER, "scenario.json"), encoding="utf-8") as f:
            return json.load(f)

    def reject(self, why):
        body = why.encode()
        self.send_response(400)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        with open(os.path.join(FOLDER, "requests.log"), "a", encoding="utf-8") as log:
            log.write(f"{path} {query}\n")
        sc = self.scenario()
        if path == "/_latest-version":
            step, accept = sc.get("version", {}), "text/plain"
        elif path == "/_gui-changelog":
            step, accept = sc.get("changelog", {}), "application/json"
            want = f"platform=linux&version={sc.get('running', '')}"
            if query != want:
                return self.reject(f"query {query!r}, want {want!r}")
        else:
            return self.reject(f"unknown path {path}")
        want_headers = {
            "User-Agent": "VESK/" + sc.get("running", ""),
            "Cache-Control": "no-cache",
            "Accept": accept,
        }
        for name, value in want_headers.items():
            if self.headers.get(name) != value:
                return self.reject(f"{name} {self.headers.get(name)!r}, want {value!r}")

        mode = step.get("mode", "plain")
        body = step.get("body", "").encode()
        status = step.get("status", 200)
        if mode == "redirect":
            self.send_response(301)
            self.send_header("Location", step.get("location", "/elsewhere"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "trickle":
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for b in body:
                    self.wfile.write(bytes([b]))
                    self.wfile.flush()
                    time.sleep(TRICKLE_DELAY)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
        elif mode == "endless":
            # HTTP/1.0 style: no length, the end is the closed connection.
            self.send_response(status)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"[" + b" " * 65535
            sent = 0
            try:
                while sent < ENDLESS_CAP:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
        else:
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"port {server.server_address[1]}", flush=True)
    sys.stdin.read()  # the test closes it (or dies): stop
    server.shutdown()


if __name__ == "__main__":
    main()
