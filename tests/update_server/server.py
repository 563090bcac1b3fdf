#!/usr/bin/env python3
"""A local HTTPS update server for development and tests.

Serves the files of a folder over HTTPS on 127.0.0.1 (HTTP/1.1 with keep-alive). Faults can be
chosen per request path in a JSON file that is read again for every request, so a test can change
them while the server runs. Optionally a plain-HTTP CONNECT proxy listens beside it and logs every
tunnel it opens.

On start it prints one JSON line with the ports it listens on, e.g. {"port": 47443, "proxy_port":
null}, and then serves until it is terminated.

Faults file: a JSON object whose keys are request paths ("/launcher/catalog.json") and whose values
are objects with any of these members:

  head_delay_seconds
                  Wait this long before sending the response head.
  status          HTTP status to answer with (default 200). 206 sends the file with a
                  Content-Range; 301, 302, 303, 307 and 308 send "location"; 204 sends no body;
                  every other status sends a short text body.
  location        Location header of a redirect (default: the request path itself).
  framing         How the body is delimited: "length" (default; Content-Length), "chunked"
                  (Transfer-Encoding: chunked) or "close" (no length; the connection is closed
                  cleanly after the body).
  content_length  With framing "length": the declared length instead of the real one. When it
                  differs from the body, the connection is closed after the body.
  chunk_size      Send the body in pieces of this many bytes (default: all at once). Each piece is
                  one TLS write, and with framing "chunked" one HTTP chunk.
  cut_after       Send only this many body bytes, then drop the connection without a TLS
                  close_notify.
  pause_after     Pause once after this many body bytes ...
  pause_seconds   ... for this many seconds.
  trickle_seconds Spread the body's pieces evenly over this many seconds.
  hold_end        Send all of the body but its last piece, then hold that piece back until a file
                  of this name exists beside the faults file (the test's release), or at most
                  HOLD_LIMIT_SECONDS, so that a test that never releases cannot hang.
  excess_bytes    With framing "length": send this many bytes more than the body, in the same
                  TLS write as its last piece, while declaring only the body's length; the
                  connection is kept open for the next request.
  excess_own_record
                  With excess_bytes: send them in a TLS write of their own instead, held back
                  with the body's last piece so that both arrive in one TCP segment.

Requests are appended to --request-log as JSON lines {"path": ..., "headers": {...}}; every tunnel
the proxy opens is appended to --proxy-log as "CONNECT host:port".
"""

import argparse
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

READ_BLOCK = 1024 * 1024
HOLD_LIMIT_SECONDS = 120
HOLD_POLL_SECONDS = 0.05


class Settings:
    def __init__(self, root, faults, request_log):
        self.root = os.path.realpath(root)
        self.faults = faults
        self.request_log = request_log
        self.log_lock = threading.Lock()

    def fault_for(self, path):
        if not self.faults:
            return {}
        try:
            with open(self.faults, encoding="utf-8") as f:
                return json.load(f).get(path) or {}
        except FileNotFoundError:
            return {}

    def wait_for_release(self, name):
        """Waits until the file `name` beside the faults file exists, at most HOLD_LIMIT_SECONDS."""
        if not self.faults or not name or os.path.basename(name) != name:
            raise ValueError(f"hold_end needs a file name beside the faults file, not {name!r}")
        release = os.path.join(os.path.dirname(os.path.abspath(self.faults)), name)
        deadline = time.monotonic() + HOLD_LIMIT_SECONDS
        while not os.path.exists(release) and time.monotonic() < deadline:
            time.sleep(HOLD_POLL_SECONDS)

    def log_request(self, path, headers):
        if not self.request_log:
            return
        entry = json.dumps({"path": path, "headers": {k: v for k, v in headers.items()}})
        with self.log_lock, open(self.request_log, "a", encoding="utf-8") as f:
            f.write(entry + "\n")

    def file_for(self, path):
        """The file under the root that a request path names, or None."""
        relative = urllib.parse.unquote(path.split("?", 1)[0]).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, relative))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            return None
        return full


class Body:
    """A body to send: either a file or a few bytes."""

    def __init__(self, data=None, path=None):
        self.data = data
        self.path = path
        self.size = len(data) if data is not None else os.path.getsize(path)

    def blocks(self):
        if self.data is not None:
            yield self.data
            return
        with open(self.path, "rb") as f:
            while True:
                block = f.read(READ_BLOCK)
                if not block:
                    return
                yield block


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def version_string(self):
        return "KelmorDevUpdateServer"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        settings = self.server.settings
        settings.log_request(self.path, self.headers)
        fault = settings.fault_for(self.path)
        time.sleep(float(fault.get("head_delay_seconds", 0)))
        status = int(fault.get("status", 200))
        file = settings.file_for(self.path)

        if status == 200 and file is None:
            self.send_plain(404, b"not found\n")
            return
        if status in (301, 302, 303, 307, 308):
            self.send_response(status)
            self.send_header("Location", fault.get("location", self.path))
            body = b"moved\n"
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if status == 204:
            self.send_response(204)
            self.end_headers()
            return
        if status not in (200, 206):
            self.send_plain(status, b"refused\n")
            return
        if file is None:
            self.send_plain(404, b"not found\n")
            return

        body = Body(path=file)
        self.send_response(status)
        if status == 206:
            self.send_header("Content-Range", f"bytes 0-{max(body.size - 1, 0)}/{body.size}")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_body(body, fault)

    def send_plain(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_body(self, body, fault):
        framing = fault.get("framing", "length")
        declared = fault.get("content_length", body.size)
        if framing == "length":
            self.send_header("Content-Length", str(declared))
            if declared != body.size:
                self.close_connection = True
        elif framing == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif framing == "close":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            raise ValueError(f"unknown framing {framing!r}")
        self.end_headers()

        chunk_size = int(fault.get("chunk_size", 0))
        cut_after = fault.get("cut_after")
        pause_after = fault.get("pause_after")
        pause_seconds = float(fault.get("pause_seconds", 0))
        trickle_seconds = float(fault.get("trickle_seconds", 0))
        pieces = max(1, -(-body.size // chunk_size)) if chunk_size else 1
        interval = trickle_seconds / pieces if trickle_seconds else 0

        hold_end = fault.get("hold_end")
        sent = 0
        excess = b"x" * int(fault.get("excess_bytes", 0))
        for piece in self.pieces(body, chunk_size):
            if hold_end is not None and sent + len(piece) == body.size:
                self.server.settings.wait_for_release(hold_end)
            if excess and sent + len(piece) == body.size:
                self.write_with_excess(piece, excess, bool(fault.get("excess_own_record")))
                break
            if cut_after is not None and sent + len(piece) >= cut_after:
                self.write_piece(piece[: cut_after - sent], framing)
                self.drop_connection()
                return
            if pause_after is not None and sent <= pause_after < sent + len(piece):
                split = pause_after - sent
                self.write_piece(piece[:split], framing)
                time.sleep(pause_seconds)
                self.write_piece(piece[split:], framing)
            else:
                self.write_piece(piece, framing)
            sent += len(piece)
            if interval:
                time.sleep(interval)
        if framing == "chunked":
            self.wfile.write(b"0\r\n\r\n")
        if framing == "close":
            self.close_cleanly()

    @staticmethod
    def pieces(body, chunk_size):
        if not chunk_size:
            yield from body.blocks()
            return
        pending = b""
        for block in body.blocks():
            pending += block
            while len(pending) >= chunk_size:
                yield pending[:chunk_size]
                pending = pending[chunk_size:]
        if pending:
            yield pending

    def write_piece(self, piece, framing):
        if not piece:
            return
        if framing == "chunked":
            self.wfile.write(f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
        else:
            self.wfile.write(piece)

    def write_with_excess(self, piece, excess, own_record):
        """The body's last piece followed by bytes that its declared length leaves out."""
        if not own_record:
            self.wfile.write(piece + excess)
            return
        # Corked, the two TLS writes leave in one TCP segment.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
        self.wfile.write(piece)
        self.wfile.write(excess)
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)

    def drop_connection(self):
        """Ends the connection without a TLS close_notify: a broken transfer."""
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close_cleanly(self):
        self.close_connection = True
        try:
            self.connection.unwrap()
        except (OSError, ssl.SSLError):
            pass


class UpdateServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, settings, context):
        super().__init__(address, Handler)
        self.settings = settings
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        sock.settimeout(60)
        # The handshake happens in the request's own thread, on its first read.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # clients that go away mid-body are part of the tests


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(4096)
            if not data:
                return
            head += data
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split()
        if len(parts) != 3 or parts[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = parts[1].rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.server.log_tunnel(parts[1])
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        leftover = head.split(b"\r\n\r\n", 1)[1]
        if leftover:
            upstream.sendall(leftover)
        self.relay(self.request, upstream)

    @staticmethod
    def relay(a, b):
        a.setblocking(False)
        b.setblocking(False)
        peers = {a: b, b: a}
        try:
            while True:
                readable, _, _ = select.select([a, b], [], [], 120)
                if not readable:
                    return
                for sock in readable:
                    data = sock.recv(262144)
                    if not data:
                        return
                    peers[sock].setblocking(True)
                    peers[sock].sendall(data)
                    peers[sock].setblocking(False)
        except OSError:
            return
        finally:
            b.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, log_path):
        super().__init__(address, ProxyHandler)
        self.log_path = log_path
        self.lock = threading.Lock()
        self.tunnels = 0

    def log_tunnel(self, target):
        with self.lock:
            self.tunnels += 1
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(f"CONNECT {target}\n")

    def handle_error(self, request, client_address):
        pass


def watch_parent():
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--root", required=True, help="folder whose files are served")
    parser.add_argument("--cert", required=True, help="server certificate (PEM, chain allowed)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--faults", help="JSON file of faults per request path")
    parser.add_argument("--request-log", help="append each request as a JSON line here")
    parser.add_argument("--proxy-port", type=int, help="also run a CONNECT proxy (0: free port)")
    parser.add_argument("--proxy-log", help="append each tunnel the proxy opens here")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="end as soon as the starting process has ended (for tests)")
    args = parser.parse_args()
    if args.exit_with_parent:
        watch_parent()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])

    settings = Settings(args.root, args.faults, args.request_log)
    server = UpdateServer((args.host, args.port), settings, context)
    threads = [threading.Thread(target=server.serve_forever, daemon=True)]
    proxy = None
    if args.proxy_port is not None:
        proxy = ProxyServer((args.host, args.proxy_port), args.proxy_log)
        threads.append(threading.Thread(target=proxy.serve_forever, daemon=True))
    for thread in threads:
        thread.start()

    print(json.dumps({"port": server.server_address[1],
                      "proxy_port": proxy.server_address[1] if proxy else None}), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
