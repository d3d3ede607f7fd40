#!/usr/bin/env python3
# Copyright the bbs-directory authors. Licensed under the MIT licence.
#
# The public file servers as the update tests need them: serves the files
# of ROOT on 127.0.0.1 (a port of the system's choice, written to
# PORT_FILE once it listens), with Last-Modified (the file's modification
# time) and an ETag (its size and time), and answers If-None-Match and
# If-Modified-Since with 304. Each request is logged to LOG as
# "METHOD /name STATUS". It stops by itself after LIFETIME seconds.
#
#   file_server.py ROOT PORT_FILE LOG LIFETIME [--tls CERT KEY] [--faults FILE]
#
# --tls serves https with the certificate chain CERT and its key KEY.
# The faults file (ROOT/faults unless --faults names another), read at
# each request, makes it fail: lines "NAME MODE [URL]", MODE one of
#   404          answers 404 Not Found
#   gone         answers 410 Gone
#   truncated    sends the full Content-Length and half the body, then closes
#   stall        sends the full Content-Length and half the body, then waits
#   drop         closes the connection without an answer
#   novalidators sends neither Last-Modified nor ETag
#   noetag       sends Last-Modified and no ETag
#   redirect     answers 302 to URL followed by NAME?redirected
# A request with a query (NAME?...) is answered without a fault.
import argparse
import email.utils
import http.server
import os
import ssl
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self, status):
        with open(self.server.log_path, "a") as log:
            log.write(f"{self.command} {self.path} {status}\n")

    def fault(self, name):
        try:
            with open(self.server.faults_path) as faults:
                for line in faults:
                    parts = line.split()
                    if len(parts) >= 2 and parts[0] == name:
                        return parts[1:]
        except FileNotFoundError:
            pass
        return [None]

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)

    def answer(self, body):
        name, query, _ = self.path.lstrip("/").partition("?")
        path = os.path.join(self.server.root, name)
        fault = [None] if query else self.fault(name)
        mode = fault[0]
        if mode == "redirect":
            self.note(302)
            self.send_response(302)
            self.send_header("Location", fault[1] + name + "?redirected")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "gone":
            self.note(410)
            self.send_response(410)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "drop":
            self.note("dropped")
            self.close_connection = True
            return
        if mode == "404" or "/" in name or name == "faults" or not os.path.isfile(path):
            self.note(404)
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        st = os.stat(path)
        last_modified = email.utils.formatdate(st.st_mtime, usegmt=True)
        etag = f'"{st.st_size}-{int(st.st_mtime)}"'
        validators = mode != "novalidators"
        if validators and self.unchanged(etag, st.st_mtime):
            self.note(304)
            self.send_response(304)
            if mode != "noetag":
                self.send_header("ETag", etag)
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.note(200)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(data)))
        if validators:
            self.send_header("Last-Modified", last_modified)
            if mode != "noetag":
                self.send_header("ETag", etag)
        self.end_headers()
        if not body:
            return
        if mode in ("truncated", "stall"):
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            if mode == "stall":
                time.sleep(self.server.lifetime)
            self.close_connection = True
            return
        self.wfile.write(data)

    def unchanged(self, etag, mtime):
        if_none_match = self.headers.get("If-None-Match")
        if if_none_match is not None:
            return etag in [tag.strip() for tag in if_none_match.split(",")]
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            when = email.utils.parsedate_to_datetime(since).timestamp()
        except (TypeError, ValueError):
            return False
        return int(mtime) <= when


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("port_file")
    parser.add_argument("log")
    parser.add_argument("lifetime", type=float)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--faults")
    args = parser.parse_args()
    port_file = args.port_file
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.log_path = args.log
    server.lifetime = args.lifetime
    server.faults_path = args.faults or os.path.join(args.root, "faults")
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
