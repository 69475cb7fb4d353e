"""Request bodies at the real `dualserv --headless`: the [http] max_body cap, chunked bodies,
and bodies that are dropped as they arrive rather than kept."""

import os
import socket
import threading
import time
import unittest

from harness import DualServ
from http_tools import TIMEOUT, curl, receive_until_closed

INDEX = b"<html><body>Bodies</body></html>\n"
MIB = 1 << 20
# The resident memory the whole program may use while 20 clients send it 63 MiB each.
RSS_BOUND = 50 * 1000 * 1000
CLIENTS = 20
BIG_LENGTH = 64 * MIB - 1
BIG_SENT = 63 * MIB


def resident_bytes(pid):
    """VmRSS of the process, from /proc/PID/status."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for process %d" % pid)


def post_head(length):
    return b"POST /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % length


def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        sock.sendall(request)
        return receive_until_closed(sock)


def serving(max_body=None):
    """A server with an index page, and the body cap given (the default without)."""
    server = DualServ()
    with open(os.path.join(server.http_folder, "index.html"), "wb") as f:
        f.write(INDEX)
    if max_body is not None:
        with open(server.config, "a") as f:
            f.write("max_body = %d\n" % max_body)
    server.start()
    return server


class DefaultCapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serving()
        cls.port = cls.server.http_port
        cls.url = "http://127.0.0.1:%d/index.html" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def body_file(self, size):
        path = os.path.join(self.server.tmp, "body-%d.bin" % size)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def test_curl_chunked_post_is_answered_without_waiting_for_the_close(self):
        # A server that read the body until the client closed would never answer: curl waits
        # for the answer, so it would run into its time-out.
        path = self.body_file(200 * 1024)
        status, _, body = curl("-H", "Transfer-Encoding: chunked", "--data-binary", "@" + path,
                               self.url)
        self.assertEqual((status, body), (200, INDEX))
        self.assertTrue(self.server.wait_for_stdout_line("POST/index.html"))

    def test_bad_chunks_get_400_and_the_connection_closes(self):
        head = b"POST /index.html HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        for body in (b"zz\r\n", b"5\r\nhello!\r\n0\r\n\r\n", b"5\nhello\r\n0\r\n\r\n"):
            with self.subTest(body=body):
                answer = exchange(self.port, head + body)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 Bad Request\r\n"), answer)
                self.assertIn(b"\r\nConnection: close\r\n", answer)

    def test_a_length_over_max_body_gets_413_before_the_body(self):
        # Only the head is sent: the answer must not wait for a body it will never read.
        answer = exchange(self.port, post_head(MIB + 1))
        self.assertTrue(answer.startswith(b"HTTP/1.1 413 Request Entity To Long\r\n"), answer)
        self.assertIn(b"\r\nContent-Length: 0\r\n", answer)
        # curl announces bodies of this size and waits for the server's word before sending.
        status, _, _ = curl("--data-binary", "@" + self.body_file(2 * MIB), self.url)
        self.assertEqual(status, 413)
        # A body of exactly the cap is taken.
        status, _, body = curl("--data-binary", "@" + self.body_file(MIB), self.url)
        self.assertEqual((status, body), (200, INDEX))

    def test_twenty_clients_announcing_64_mib_get_413_at_once(self):
        socks = [socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)
                 for _ in range(CLIENTS)]
        try:
            for sock in socks:
                sock.sendall(post_head(BIG_LENGTH))
            for sock in socks:
                answer = receive_until_closed(sock)
                self.assertTrue(answer.startswith(b"HTTP/1.1 413 Request Entity To Long\r\n"),
                                answer)
        finally:
            for sock in socks:
                sock.close()


class RaisedCapMemoryTest(unittest.TestCase):
    def test_twenty_63_mib_bodies_are_not_kept_in_memory(self):
        server = serving(max_body=64 * MIB)
        self.addCleanup(server.stop)
        if server.sanitized():
            self.skipTest("the sanitizer's allocator holds freed memory; the bound is for "
                          "a plain build")
        pid = server.proc.pid
        socks = [socket.create_connection(("127.0.0.1", server.http_port), timeout=TIMEOUT)
                 for _ in range(CLIENTS)]
        piece = memoryview(b"b" * MIB)
        failures = []

        def send_body(sock):
            try:
                sock.sendall(post_head(BIG_LENGTH))
                for _ in range(BIG_SENT // MIB):
                    sock.sendall(piece)
            except OSError as error:
                failures.append(error)

        senders = [threading.Thread(target=send_body, args=(sock,)) for sock in socks]
        try:
            for sender in senders:
                sender.start()
            for sender in senders:
                sender.join(120)
            self.assertFalse(any(sender.is_alive() for sender in senders))
            self.assertEqual(failures, [])
            # Every body waits for its last MiB: the connections are open, none is answered.
            for sock in socks:
                sock.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    sock.recv(1)
            # The kernel may still hold some of what was sent; let the server take it.
            open_samples = []
            for _ in range(10):
                open_samples.append(resident_bytes(pid))
                time.sleep(0.1)
            self.assertLess(max(open_samples), RSS_BOUND, open_samples)
        finally:
            for sock in socks:
                sock.close()
        deadline = time.monotonic() + 10
        while resident_bytes(pid) >= RSS_BOUND and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertLess(resident_bytes(pid), RSS_BOUND)
        status, _, body = curl("http://127.0.0.1:%d/index.html" % server.http_port)
        self.assertEqual((status, body), (200, INDEX))


if __name__ == "__main__":
    unittest.main()
