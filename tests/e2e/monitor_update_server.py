#!/usr/bin/env python3
"""Update server of the monitor's end-to-end tests (127.0.0.1 only).

Serves the files below --root with plain GETs and logs every request path
to --log. Path prefixes make it misbehave: /status/<code>/... answers that
status, /redirect/... answers 302 to the path without the prefix,
/stall/... sends the headers and a few bytes and then nothing, /reset/...
sends half of the file and resets the connection. With --cert and --key
it speaks HTTPS. The chosen port is written to --port-file.
"""
import argparse
import http.server
import os
import socket
import ssl
import struct
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def body_of(self, path):
            full = os.path.normpath(os.path.join(args.root, path.lstrip("/")))
            if not full.startswith(os.path.abspath(args.root)) or not os.path.isfile(full):
                return None
            with open(full, "rb") as f:
                return f.read()

        def answer(self, code, body=b"", headers=()):
            self.send_response(code)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with lock, open(args.log, "a") as log:
                log.write(self.path + "\n")
            parts = self.path.split("/")
            if len(parts) > 3 and parts[1] == "status":
                self.answer(int(parts[2]), b"status")
                return
            if len(parts) > 2 and parts[1] == "redirect":
                self.answer(302, b"", [("Location", "/" + "/".join(parts[2:]))])
                return
            if len(parts) > 2 and parts[1] in ("stall", "reset"):
                body = self.body_of("/".join(parts[2:]))
                if body is None:
                    self.answer(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if parts[1] == "stall":
                    self.wfile.write(body[:10])
                    self.wfile.flush()
                    time.sleep(600)
                    return
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                # A close with a zero linger time resets the connection.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                os.close(self.connection.detach())
                self.close_connection = True
                return
            body = self.body_of(self.path)
            if body is None:
                self.answer(404, b"not found")
            else:
                self.answer(200, body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
