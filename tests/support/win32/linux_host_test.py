#!/usr/bin/env python3
"""The Linux host's service (linux_host.py) against clients that misbehave: a request line without
end, a connection that sends nothing, requests that are no JSON object. Each must get its answer or
lose its connection within the service's limits, and the service must go on serving."""
import json
import os
import socket
import sys
import threading
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_host  # noqa: E402

IDLE_SECONDS = 0.5
# The longest request line the service reads, as it documents.
MAX_REQUEST_BYTES = 1 << 16
# Far longer than the service needs, even on a busy machine.
CLIENT_SECONDS = 30


class LinuxHostService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        linux_host.IDLE_SECONDS = IDLE_SECONDS
        cls.server = linux_host.Server(("127.0.0.1", 0), linux_host.Handler)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def connect(self):
        client = socket.create_connection(self.server.server_address, timeout=CLIENT_SECONDS)
        self.addCleanup(client.close)
        return client

    def answer(self, client):
        """The service's answer line, parsed; None when it closed without one."""
        data = b""
        while not data.endswith(b"\n"):
            chunk = client.recv(4096)
            if not chunk:
                break
            data += chunk
        return json.loads(data) if data else None

    def ask(self, request_line):
        client = self.connect()
        client.sendall(request_line)
        return self.answer(client)

    def test_requests_that_are_no_object_get_an_error(self):
        for line in [b"[1, 2]\n", b"\"run\"\n", b"17\n", b"null\n", b"{\n", b"\xff\n", b"\n"]:
            with self.subTest(line=line):
                answer = self.ask(line)
                self.assertIsInstance(answer, dict)
                self.assertIn("error", answer)

    def test_a_request_without_the_secret_is_refused(self):
        for request in [{"op": "run", "argv": ["/bin/true"]},
                        {"op": "run", "argv": ["/bin/true"], "token": "not-the-secret"},
                        {"op": "run", "argv": ["/bin/true"], "token": 7}]:
            with self.subTest(request=request):
                answer = self.ask(json.dumps(request).encode() + b"\n")
                self.assertEqual(answer, {"error": "not allowed"})

    def test_a_request_with_the_secret_runs(self):
        request = {"op": "run", "argv": ["/bin/sh", "-c", "printf ok; exit 3"],
                   "token": linux_host.TOKEN}
        self.assertEqual(self.ask(json.dumps(request).encode() + b"\n"),
                         {"status": 3, "output": "ok"})

    def test_an_overlong_line_is_refused_before_its_end(self):
        client = self.connect()
        # No line end: the service must not wait for one.
        client.sendall(b"x" * (MAX_REQUEST_BYTES + 1))
        answer = self.answer(client)
        self.assertIsInstance(answer, dict)
        self.assertIn("longer", answer["error"])

    def test_a_silent_connection_is_closed(self):
        for sent in [b"", b"{\"op\": \"run\""]:
            with self.subTest(sent=sent):
                client = self.connect()
                client.sendall(sent)
                # The service closes it: recv sees the end rather than the client's time-out.
                self.assertEqual(client.recv(4096), b"")

    def test_the_service_serves_on_after_misbehaving_clients(self):
        silent = self.connect()
        self.ask(b"[]\n")
        answer = self.ask(json.dumps({"op": "stop", "id": 1,
                                      "token": linux_host.TOKEN}).encode() + b"\n")
        self.assertEqual(answer, {"error": "no such program"})
        silent.close()


if __name__ == "__main__":
    unittest.main()
