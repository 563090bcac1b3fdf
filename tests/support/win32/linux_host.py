#!/usr/bin/env python3
"""Runs a Windows test program (under Wine) beside a small service that runs Linux programs for it.

Usage: linux_host.py <command> [args...]

The test fixtures of the Windows build need Linux programs (python3 with the update server and the
publishing tool, openssl, minisign). Wine starts Linux programs but does not report their exit
status, so the fixture asks this service instead, over TCP on 127.0.0.1 (one JSON line each way per
connection). The command runs with KELMOR_LINUX_HOST=<port> and KELMOR_LINUX_HOST_TOKEN=<secret>
in its environment; a request without the secret is refused, so no other local process can use the
service. A request is one JSON object on one line of at most 64 KiB; a connection that stays
silent for 30 seconds is closed. Requests:

  {"op": "run", "argv": [...]}      runs to the end: {"status": <exit status or -signal>,
                                    "output": <stdout and stderr>}
  {"op": "spawn", "argv": [...]}    starts in the background and waits for the first line of its
                                    standard output: {"id": <n>, "line": <that line>}
  {"op": "stop", "id": <n>}         ends a spawned program (SIGTERM, then SIGKILL): {"status": ...}

Programs still running when the command ends are killed. The exit status is the command's.
"""
import json
import os
import secrets
import signal
import socket
import socketserver
import subprocess
import sys
import threading

TOKEN = secrets.token_hex(16)
# A request line is far shorter (a program and its arguments); a longer one is refused unread.
MAX_REQUEST_BYTES = 1 << 16
IDLE_SECONDS = 30
SPAWNED = {}
SPAWNED_LOCK = threading.Lock()


def run(argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    return {"status": done.returncode, "output": done.stdout.decode("utf-8", "replace")}


def spawn(argv):
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    line = process.stdout.readline().decode("utf-8", "replace").rstrip("\n")
    process.stdout.close()
    with SPAWNED_LOCK:
        SPAWNED[process.pid] = process
    return {"id": process.pid, "line": line}


def stop(process_id):
    with SPAWNED_LOCK:
        process = SPAWNED.pop(process_id, None)
    if process is None:
        return {"error": "no such program"}
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return {"status": process.returncode}


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        # How long reading the request or writing the answer may wait for the other side; a client
        # that sends nothing loses its connection (and its thread) after that. Running the program
        # is not counted.
        self.timeout = IDLE_SECONDS
        super().setup()

    def handle(self):
        try:
            line = self.rfile.readline(MAX_REQUEST_BYTES + 1)
        except OSError:
            return  # idle for too long, or gone
        try:
            if len(line) > MAX_REQUEST_BYTES:
                raise ValueError("request longer than %d bytes" % MAX_REQUEST_BYTES)
            request = json.loads(line)
            if not isinstance(request, dict):
                answer = {"error": "a request is a JSON object"}
            elif not secrets.compare_digest(str(request.get("token", "")), TOKEN):
                answer = {"error": "not allowed"}
            elif request["op"] == "run":
                answer = run([str(arg) for arg in request["argv"]])
            elif request["op"] == "spawn":
                answer = spawn([str(arg) for arg in request["argv"]])
            elif request["op"] == "stop":
                answer = stop(int(request["id"]))
            else:
                answer = {"error": "unknown request"}
        except (ValueError, KeyError, TypeError, OSError) as error:
            answer = {"error": str(error)}
        try:
            self.wfile.write(json.dumps(answer).encode() + b"\n")
        except OSError:
            pass  # the client went away or stopped reading


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    environment = dict(os.environ)
    environment["KELMOR_LINUX_HOST"] = str(server.server_address[1])
    environment["KELMOR_LINUX_HOST_TOKEN"] = TOKEN
    command = subprocess.Popen(sys.argv[1:], env=environment)
    signal.signal(signal.SIGTERM, lambda *_: command.terminate())
    status = command.wait()
    server.shutdown()
    with SPAWNED_LOCK:
        for process in SPAWNED.values():
            process.kill()
            process.wait()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
