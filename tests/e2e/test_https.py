"""HTTPS on the real `dualserv --headless`, with curl, openssl s_client and Python's ssl."""

import hashlib
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import DualServ
from http_tools import curl, receive_until_closed
from tls_tools import TIMEOUT, HttpsServer, client_hello, curl_https, make_certificate
from transfer_tools import reset

PAGE = b"<html>over TLS</html>\n"
BIG = 100 * 1000 * 1000


def write_file(folder, name, size):
    """A file of `size` pseudo-random bytes; returns its SHA-256."""
    digest = hashlib.sha256()
    with open(os.path.join(folder, name), "wb") as f:
        block = os.urandom(1 << 20)
        left = size
        while left > 0:
            piece = block[:left]
            f.write(piece)
            digest.update(piece)
            left -= len(piece)
    return digest.hexdigest()


def start_download(server, name):
    """A TLS connection that asked for `name` and has read its head and some of its body."""
    tls = server.connect()
    tls.sendall(("GET /%s HTTP/1.1\r\nHost: x\r\n\r\n" % name).encode())
    received = b""
    while b"\r\n\r\n" not in received or len(received) < (1 << 20):
        chunk = tls.recv(65536)
        if not chunk:
            raise AssertionError("the download ended early: %r" % received[:200])
        received += chunk
    return tls


class HttpsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = HttpsServer()
        folder = cls.server.http_folder
        with open(os.path.join(folder, "page.html"), "wb") as f:
            f.write(PAGE)
        cls.digests = {name: write_file(folder, name, size)
                       for name, size in [("empty.bin", 0), ("one.bin", 1),
                                          ("small.bin", 100000), ("big.bin", BIG)]}
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def assert_serves_others(self):
        """Both listeners still answer."""
        served = curl_https(self.server, "-o", "/dev/null", "-w", "%{http_code}",
                            self.server.url("/page.html"))
        self.assertEqual(served.stdout, b"200", served.stderr)
        status, _, body = curl("http://127.0.0.1:%d/page.html" % self.server.http_port)
        self.assertEqual((status, body), (200, PAGE))

    def test_curl_requests_and_the_request_log(self):
        cases = [
            # name, curl arguments, status, body
            ("GET", [], 200, PAGE),
            ("HEAD", ["-I"], 200, b""),
            ("range", ["-r", "6-8"], 206, PAGE[6:9]),
            ("missing file", [], 404, b""),
        ]
        for name, args, status, body in cases:
            with self.subTest(name):
                path = "/missing.html" if status == 404 else "/page.html"
                done = curl_https(self.server, "-i", *args, self.server.url(path))
                self.assertEqual(done.returncode, 0, done.stderr)
                head, _, received = done.stdout.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 %d " % status), head)
                self.assertEqual(received, body)
        self.assertTrue(self.server.wait_for_stdout_line("HEAD/page.html"))
        self.assertTrue(self.server.wait_for_stdout_line("GET/missing.html"))

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        url = self.server.url("/page.html")
        done = curl_https(self.server, "-o", "/dev/null", "-o", "/dev/null", "-o", "/dev/null",
                          "-w", "%{http_code} %{num_connects}\n", url, url, url)
        self.assertEqual(done.stdout.decode().split("\n")[:3], ["200 1", "200 0", "200 0"],
                         done.stderr)

    def test_files_arrive_byte_exact(self):
        for name, digest in self.digests.items():
            with self.subTest(name):
                done = subprocess.run(
                    "curl -s --fail --max-time %d --cacert %s %s | sha256sum"
                    % (TIMEOUT, self.server.cert, self.server.url("/" + name)),
                    shell=True, capture_output=True, timeout=TIMEOUT + 5)
                self.assertEqual(done.stdout.split()[0].decode(), digest, done.stderr)

    def test_only_tls_1_2_and_1_3_are_accepted(self):
        for version, accepted in [("-tls1", False), ("-tls1_1", False), ("-tls1_2", True),
                                  ("-tls1_3", True)]:
            with self.subTest(version):
                done = subprocess.run(
                    ["openssl", "s_client", version, "-connect",
                     "127.0.0.1:%d" % self.server.https_port, "-CAfile", self.server.cert,
                     "-verify_return_error"],
                    input=b"", capture_output=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode == 0, accepted, done.stdout + done.stderr)
        self.assert_serves_others()

    def test_plain_http_to_the_https_port_is_closed(self):
        with socket.create_connection(("127.0.0.1", self.server.https_port), timeout=10) as s:
            s.sendall(b"GET /page.html HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = receive_until_closed(s)
        # Nothing an HTTP client could take for an answer, and above all not the page.
        self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer)
        self.assertNotIn(PAGE, answer)
        self.assert_serves_others()

    def test_clients_that_drop_leave_the_server_serving_others(self):
        hello = client_hello()
        with socket.create_connection(("127.0.0.1", self.server.https_port), timeout=10) as s:
            s.sendall(hello[: len(hello) // 2])  # then gone in the middle of the handshake
        with socket.create_connection(("127.0.0.1", self.server.https_port), timeout=10) as s:
            s.sendall(hello)
            reset(s)  # after its first flight, before reading the server's
        reset(start_download(self.server, "big.bin"))  # in the middle of 100 MB
        self.assert_serves_others()
        self.assertIsNone(self.server.proc.poll())

    def test_many_connections_at_once(self):
        """Threads that handshake at once share the one context."""
        results = []

        def fetch():
            done = curl_https(self.server, self.server.url("/small.bin"))
            results.append(hashlib.sha256(done.stdout).hexdigest())

        threads = [threading.Thread(target=fetch) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(TIMEOUT + 10)
        self.assertEqual(results, [self.digests["small.bin"]] * 8)


class HttpsDeadlineTest(unittest.TestCase):
    def setUp(self):
        self.server = HttpsServer(http_settings={"header_timeout": 1, "send_timeout": 1})
        self.addCleanup(self.server.stop)
        self.size = 64 << 20
        write_file(self.server.http_folder, "big.bin", self.size)
        self.server.start()

    def test_a_stalled_handshake_is_closed_after_the_header_timeout(self):
        hello = client_hello()
        with socket.create_connection(("127.0.0.1", self.server.https_port), timeout=15) as s:
            s.sendall(hello[:10])  # and then nothing more
            self.assertEqual(receive_until_closed(s), b"")

    def test_a_client_that_stops_reading_is_reset_after_the_send_timeout(self):
        tls = start_download(self.server, "big.bin")
        time.sleep(5)  # takes nothing for five times the send timeout
        received = 0
        try:
            while chunk := tls.recv(1 << 20):
                received += len(chunk)
        except (ConnectionResetError, ssl.SSLError):
            pass
        tls.close()
        self.assertLess(received, self.size)


class HttpsStartTest(unittest.TestCase):
    def start(self, tls_lines, extra_args=("--https-port", "0")):
        server = DualServ(extra_args=list(extra_args))
        self.addCleanup(server.stop)
        with open(server.config, "a") as f:
            f.write("\n".join(tls_lines) + "\n")
        server.start(wait_ready=False)
        try:
            code = server.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            code = None
        return code, server

    def test_refuses_to_start_without_usable_files(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="dualserv-tls-"))
        cert, key = make_certificate(folder)
        other = os.path.join(folder, "other")
        os.mkdir(other)
        _, other_key = make_certificate(other)
        with open(os.path.join(folder, "garbage.pem"), "w") as f:
            f.write("no PEM here\n")
        cases = [
            ("missing certificate", os.path.join(folder, "none.pem"), key),
            ("missing key", cert, os.path.join(folder, "none.pem")),
            ("key of another certificate", cert, other_key),
            ("no certificate in the file", os.path.join(folder, "garbage.pem"), key),
        ]
        for name, cert_path, key_path in cases:
            with self.subTest(name):
                code, server = self.start(["[tls]", 'certificate = "%s"' % cert_path,
                                           'key = "%s"' % key_path])
                self.assertEqual(code, 2, server.stderr_lines)
                self.assertIsNotNone(server.wait_for_stderr(r"^dualserv: TLS: .+"),
                                     server.stderr_lines)

    def test_https_port_without_a_certificate_is_refused(self):
        code, server = self.start([])
        self.assertEqual(code, 1, server.stderr_lines)
        self.assertIsNotNone(server.wait_for_stderr("HTTPS port needs \\[tls\\] certificate"),
                             server.stderr_lines)


if __name__ == "__main__":
    unittest.main()
