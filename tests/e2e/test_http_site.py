"""What web sites need of the real `dualserv --headless`: byte ranges, conditional requests,
index pages and folder redirects, keep-alive and the access log, driven by curl, wget and raw
sockets."""

import email.utils
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

from harness import DualServ
from http_tools import TIMEOUT, curl

DATA = bytes(range(256)) * 3 + b"x" * 232  # 1000 bytes, every byte value among them
INDEX = b"<html><body>root index</body></html>\n"
SUB_INDEX = b"<html><body>sub index</body></html>\n"


def head_and_get(url, *options):
    """The answers to HEAD and GET with the same options; HEAD must get exactly GET's head."""
    head = curl("-I", *options, url)
    get = curl(*options, url)
    return head, get


def read_answer(sock, buffered=b""):
    """Reads one answer with a Content-Length; returns (head text, body, bytes read beyond)."""
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("closed before a whole head: %r" % data)
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("closed inside a body")
        rest += chunk
    return head.decode("latin-1"), rest[:length], rest[length:]


def closed_by_server(sock):
    """Whether the server closes the connection (within the test's bound)."""
    sock.settimeout(TIMEOUT)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


class SiteFixture(unittest.TestCase):
    settings_extra = ""

    @classmethod
    def setUpClass(cls):
        cls.server = DualServ()
        if cls.settings_extra:
            with open(cls.server.config, "a") as f:
                f.write(cls.settings_extra)
        www = cls.server.http_folder
        files = {"data.bin": DATA, "index.html": INDEX, "withindex/index.html": SUB_INDEX,
                 "a dir/index.html": SUB_INDEX, "noindex/page.txt": b"page"}
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(www, name)), exist_ok=True)
            with open(os.path.join(www, name), "wb") as f:
                f.write(content)
        outside = os.path.join(cls.server.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "index.html"), "wb") as f:
            f.write(b"SECRET INDEX")
        os.symlink(outside, os.path.join(www, "link-out"))
        os.symlink("..", os.path.join(www, "up"))
        cls.server.start()
        cls.port = cls.server.http_port
        cls.url = "http://127.0.0.1:%d" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()


class RangesTest(SiteFixture):
    def test_byte_ranges(self):
        rows = [  # Range field, status, body, Content-Range
            ("bytes=0-0", 206, DATA[:1], "bytes 0-0/1000"),
            ("bytes=-1", 206, DATA[-1:], "bytes 999-999/1000"),
            ("bytes=5-", 206, DATA[5:], "bytes 5-999/1000"),
            ("bytes=0-99999999", 206, DATA, "bytes 0-999/1000"),
            ("bytes=-5000", 206, DATA, "bytes 0-999/1000"),
            ("bytes=10-5", 200, DATA, None),        # ends before it starts: ignored
            ("bytes=alpha", 200, DATA, None),       # unreadable: ignored
            ("items=0-1", 200, DATA, None),         # another unit: ignored
            ("bytes=1000-", 416, b"", "bytes */1000"),  # starts beyond the end
            ("bytes=5000-6000", 416, b"", "bytes */1000"),
            ("bytes=0-1,5-6", 200, DATA, None),     # several ranges: the whole file
            ("bytes=2000-,3000-", 416, b"", "bytes */1000"),
        ]
        for field, status, body, content_range in rows:
            with self.subTest(range=field):
                (h_status, h_headers, h_body), (g_status, g_headers, g_body) = head_and_get(
                    self.url + "/data.bin", "-H", "Range: " + field)
                self.assertEqual((g_status, g_body), (status, body))
                self.assertEqual(g_headers.get("content-range"), content_range)
                self.assertEqual(int(g_headers["content-length"]), len(body))
                self.assertEqual(g_headers["accept-ranges"], "bytes")
                self.assertEqual(h_status, g_status)
                self.assertEqual(h_body, b"")
                h_headers.pop("date"), g_headers.pop("date")
                self.assertEqual(h_headers, g_headers)

    def test_curl_range_option_gets_its_bytes_only(self):
        status, headers, body = curl("-r", "0-99", self.url + "/data.bin")
        self.assertEqual((status, body, headers["content-range"]),
                         (206, DATA[:100], "bytes 0-99/1000"))

    def test_if_range_sends_the_range_only_for_the_current_file(self):
        _, headers, _ = curl(self.url + "/data.bin")
        rows = [  # If-Range, status
            (headers["etag"], 206),
            (headers["last-modified"], 206),
            ('"another"', 200),
            ("W/" + headers["etag"], 200),  # a weak tag never matches for ranges
            ("Mon, 01 Jan 2001 00:00:00 GMT", 200),
        ]
        for if_range, status in rows:
            with self.subTest(if_range=if_range):
                got, _, body = curl("-H", "Range: bytes=0-9", "-H", "If-Range: " + if_range,
                                    self.url + "/data.bin")
                self.assertEqual((got, body), (status, DATA[:10] if status == 206 else DATA))


class ConditionalTest(SiteFixture):
    def test_validators_and_304(self):
        _, headers, _ = curl(self.url + "/data.bin")
        etag, modified = headers["etag"], headers["last-modified"]
        self.assertRegex(etag, r'^"[0-9a-f-]+"$')
        stamp = email.utils.parsedate_to_datetime(modified).timestamp()
        self.assertEqual(stamp, int(os.stat(os.path.join(self.server.http_folder,
                                                         "data.bin")).st_mtime))
        self.assertTrue(headers["date"].endswith(" GMT"))
        hour_before = email.utils.formatdate(stamp - 3600, usegmt=True)
        rows = [  # request fields, status
            ({"If-None-Match": etag}, 304),
            ({"If-None-Match": '"other", ' + etag}, 304),
            ({"If-None-Match": "W/" + etag}, 304),
            ({"If-None-Match": "*"}, 304),
            ({"If-None-Match": '"other"'}, 200),
            ({"If-Modified-Since": modified}, 304),
            ({"If-Modified-Since": hour_before}, 200),
            ({"If-Modified-Since": "not a date"}, 200),
            ({"If-None-Match": '"other"', "If-Modified-Since": modified}, 200),  # tag wins
            ({"If-None-Match": etag, "If-Modified-Since": hour_before}, 304),
        ]
        for fields, status in rows:
            with self.subTest(fields=fields):
                options = [x for k, v in fields.items() for x in ("-H", "%s: %s" % (k, v))]
                (h_status, h_headers, h_body), (g_status, g_headers, g_body) = head_and_get(
                    self.url + "/data.bin", *options)
                self.assertEqual((g_status, h_status), (status, status))
                self.assertEqual(g_body, b"" if status == 304 else DATA)
                self.assertEqual(h_body, b"")
                self.assertEqual(g_headers["etag"], etag)
                self.assertEqual(g_headers["last-modified"], modified)
                h_headers.pop("date"), g_headers.pop("date")
                self.assertEqual(h_headers, g_headers)

    def test_a_changed_file_gets_a_new_tag(self):
        path = os.path.join(self.server.http_folder, "changing.txt")
        with open(path, "wb") as f:
            f.write(b"one")
        _, first, _ = curl(self.url + "/changing.txt")
        os.utime(path, (1_000_000_000, 1_000_000_000))
        status, second, _ = curl("-H", "If-None-Match: " + first["etag"],
                                 self.url + "/changing.txt")
        self.assertEqual(status, 200)
        self.assertNotEqual(second["etag"], first["etag"])
        self.assertEqual(second["last-modified"], "Sun, 09 Sep 2001 01:46:40 GMT")

    def test_wget_time_stamping_fetches_a_file_only_when_it_changed(self):
        with tempfile.TemporaryDirectory() as here:
            def fetch():
                return subprocess.run(["wget", "-N", "-S", self.url + "/data.bin"], cwd=here,
                                      capture_output=True, text=True, timeout=TIMEOUT).stderr
            fetch()
            got = os.path.join(here, "data.bin")
            with open(got, "rb") as f:
                self.assertEqual(f.read(), DATA)
            self.assertEqual(os.stat(got).st_mtime, os.stat(os.path.join(
                self.server.http_folder, "data.bin")).st_mtime // 1)
            second = fetch()
            self.assertNotIn("200 OK", second)
            self.assertRegex(second, "not retrieving|not modified on server")


class IndexTest(SiteFixture):
    def test_folders(self):
        rows = [  # target, status, body, Location
            ("/", 200, INDEX, None),
            ("/withindex/", 200, SUB_INDEX, None),
            ("/withindex", 301, b"", "/withindex/"),
            ("/withindex?x=1", 301, b"", "/withindex/?x=1"),
            ("/a%20dir", 301, b"", "/a%20dir/"),
            ("/a%20dir/", 200, SUB_INDEX, None),
            ("/noindex/", 404, b"", None),          # no listing
            ("/noindex", 301, b"", "/noindex/"),
            ("/link-out/", 404, b"", None),         # a link that leads out of the folder
            ("/link-out", 404, b"", None),
            ("/up/", 404, b"", None),
            ("/up/www/", 404, b"", None),
            ("/../", 404, b"", None),
            ("/%2e%2e/outside/", 404, b"", None),
            ("/withindex/index.html/", 404, b"", None),
        ]
        for target, status, body, location in rows:
            with self.subTest(target=target):
                (h_status, h_headers, h_body), (g_status, g_headers, g_body) = head_and_get(
                    self.url, "--request-target", target)
                self.assertEqual((g_status, g_body), (status, body))
                self.assertEqual(g_headers.get("location"), location)
                self.assertEqual(int(g_headers["content-length"]), len(body))
                self.assertEqual(g_headers["connection"], "keep-alive")
                self.assertNotIn(b"SECRET", g_body)
                self.assertEqual((h_status, h_body), (status, b""))
                h_headers.pop("date"), g_headers.pop("date")
                self.assertEqual(h_headers, g_headers)

    def test_index_pages_carry_their_type(self):
        _, headers, _ = curl(self.url + "/")
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")


class KeepAliveTest(SiteFixture):
    settings_extra = "keepalive_timeout = 1\nmax_keepalive_requests = 3\n"

    def test_curl_reuses_one_connection_for_two_urls(self):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-w",
                              "%{http_code} %{num_connects}\n", self.url + "/data.bin",
                              self.url + "/missing"],
                             capture_output=True, text=True, timeout=TIMEOUT, check=True).stdout
        self.assertEqual(out.split("\n")[:2], ["200 1", "404 0"])

    def test_pipelined_requests_are_answered_in_order_up_to_the_cap(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as sock:
            sock.sendall(b"GET /data.bin HTTP/1.1\r\nRange: bytes=0-2\r\n\r\n"
                         b"GET /missing HTTP/1.1\r\n\r\n"
                         b"GET /index.html HTTP/1.1\r\n\r\n"
                         b"GET /data.bin HTTP/1.1\r\n\r\n")
            first, body1, rest = read_answer(sock)
            second, body2, rest = read_answer(sock, rest)
            third, body3, rest = read_answer(sock, rest)
            self.assertTrue(first.startswith("HTTP/1.1 206 "), first)
            self.assertEqual(body1, DATA[:3])
            self.assertTrue(second.startswith("HTTP/1.1 404 "), second)
            self.assertIn("Connection: keep-alive", second)
            self.assertEqual((body3, rest), (INDEX, b""))
            self.assertIn("Connection: close", third)  # the third of at most three
            self.assertTrue(closed_by_server(sock))

    def test_answers_that_end_the_connection(self):
        rows = [
            b"GET /data.bin HTTP/1.1\r\nConnection: close\r\n\r\n",
            b"GET /data.bin HTTP/1.0\r\n\r\n",
            b"GET /data.bin HTTP/1.1\r\nConnection: Upgrade, Close\r\n\r\n",
        ]
        for request in rows:
            with self.subTest(request=request):
                with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as s:
                    s.sendall(request)
                    head, body, _ = read_answer(s)
                    self.assertIn("Connection: close", head)
                    self.assertEqual(body, DATA)
                    self.assertTrue(closed_by_server(s))

    def test_http_1_0_with_keep_alive_stays_until_idle(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as sock:
            for _ in range(2):
                sock.sendall(b"GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
                head, body, _ = read_answer(sock)
                self.assertIn("Connection: keep-alive", head)
                self.assertEqual(body, INDEX)
            # keepalive_timeout = 1: an idle connection ends by itself.
            self.assertTrue(closed_by_server(sock))


class AccessLogTest(unittest.TestCase):
    def test_one_combined_line_per_request(self):
        server = DualServ()
        self.addCleanup(server.stop)
        log = os.path.join(server.tmp, "access.log")
        with open(server.config, "a") as f:
            f.write('access_log = "%s"\n' % log)
        with open(os.path.join(server.http_folder, "data.bin"), "wb") as f:
            f.write(DATA)
        server.start()
        url = "http://127.0.0.1:%d" % server.http_port
        curl("-A", 'agent "quoted"', "-e", "http://ref.example/", "-r", "0-9", url + "/data.bin")
        curl(url + "/missing")
        curl("-I", url + "/data.bin")
        deadline = time.monotonic() + 10
        lines = []
        while time.monotonic() < deadline and len(lines) < 3:
            time.sleep(0.05)
            with open(log) as f:
                lines = f.read().splitlines()
        stamp = r"\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\]"
        self.assertEqual(len(lines), 3, lines)
        # Each line is appended once its answer is out, so a client's next request on another
        # connection may be logged first: the lines are matched by their request lines.
        by_request = {re.search(r'"(\S+ \S+) HTTP/1\.1"', line).group(1): line for line in lines}
        self.assertRegex(by_request["GET /data.bin"],
                         r'^127\.0\.0\.1 - - %s "GET /data\.bin HTTP/1\.1" 206 10 '
                         r'"http://ref\.example/" "agent \\x22quoted\\x22"$' % stamp)
        self.assertRegex(by_request["GET /missing"],
                         r'^127\.0\.0\.1 - - %s "GET /missing HTTP/1\.1" 404 - "-" '
                         r'"curl/[^"]+"$' % stamp)
        self.assertRegex(by_request["HEAD /data.bin"], r'"HEAD /data\.bin HTTP/1\.1" 200 - ')
        # The window's and standard output's log stays as it was.
        self.assertEqual(server.wait_for_stdout(3)[-3:],
                         ["GET/data.bin", "GET/missing", "HEAD/data.bin"])

    def test_a_log_that_cannot_be_opened_stops_the_http_server(self):
        server = DualServ()
        self.addCleanup(server.stop)
        with open(server.config, "a") as f:
            f.write('access_log = "/nonexistent/folder/access.log"\n')
        server.start(wait_ready=False)
        self.assertNotEqual(server.proc.wait(TIMEOUT), 0)
        self.assertTrue(server.wait_for_stderr(
            'HTTP server not started: Cannot open the access log "/nonexistent/folder/access.log"'
            ": No such file or directory"))


if __name__ == "__main__":
    unittest.main()
