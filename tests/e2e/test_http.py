"""The HTTP file server of the real `dualserv --headless`, driven by curl and raw sockets."""

import os
import re
import socket
import subprocess
import threading
import unittest

from harness import DUALSERV_BIN, DualServ
from http_tools import TIMEOUT, curl, receive_until_closed

INDEX = b"<html><body>Hello from dualserv</body></html>\n"
# A picture's bytes: every byte value, CR LF and NUL included.
PICTURE = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4
SECRET = b"SECRET-BESIDE-THE-FOLDER"


def without_date(answer):
    """The answer without its Date line, which changes from one second to the next."""
    return re.sub(rb"\r\nDate: [^\r]*", b"", answer, count=1)


def raw_exchange(port, request):
    """Sends raw bytes; returns everything the server sends until it closes (or resets, as a
    server that closes with unread bytes of ours does)."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        sock.sendall(request)
        return receive_until_closed(sock)


class HttpServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ()
        www = cls.server.http_folder
        with open(os.path.join(www, "index.html"), "wb") as f:
            f.write(INDEX)
        with open(os.path.join(www, "picture.png"), "wb") as f:
            f.write(PICTURE)
        with open(os.path.join(www, "a b.txt"), "wb") as f:
            f.write(b"spaced name")
        os.makedirs(os.path.join(www, "sub"))
        with open(os.path.join(cls.server.tmp, "secret.txt"), "wb") as f:
            f.write(SECRET)
        os.symlink("../secret.txt", os.path.join(www, "link-out.txt"))
        os.symlink(os.path.join(cls.server.tmp, "secret.txt"), os.path.join(www, "abs-link.txt"))
        os.symlink("..", os.path.join(www, "up"))
        cls.server.start()
        cls.port = cls.server.http_port
        cls.url = "http://127.0.0.1:%d" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def logged_after(self, action, expected_lines):
        """Runs the action and returns the log lines it added (waiting for the expected count)."""
        before = len(self.server.stdout_lines())
        result = action()
        lines = self.server.wait_for_stdout(before + expected_lines)[before:]
        return result, lines

    def test_files_are_served_with_their_types_for_get_head_and_post(self):
        rows = [
            ("GET", [], "/index.html", INDEX, "text/html; charset=utf-8"),
            ("HEAD", ["-I"], "/index.html", INDEX, "text/html; charset=utf-8"),
            ("POST", ["-d", "a=1&b=2"], "/index.html", INDEX, "text/html; charset=utf-8"),
            ("GET", [], "/picture.png", PICTURE, "image/png"),
            ("HEAD", ["-I"], "/picture.png", PICTURE, "image/png"),
            ("POST", ["-d", "x"], "/picture.png", PICTURE, "image/png"),
        ]
        for command, options, document, content, content_type in rows:
            with self.subTest(command=command, document=document):
                (status, headers, body), log = self.logged_after(
                    lambda: curl(*options, self.url + document), 1)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                self.assertEqual(int(headers["content-length"]), len(content))
                self.assertEqual(headers["connection"], "keep-alive")
                self.assertEqual(body, b"" if command == "HEAD" else content)
                self.assertEqual(log, [command + document])

    def test_head_sends_the_head_of_get_and_no_body_bytes(self):
        (get, head), log = self.logged_after(lambda: (
            raw_exchange(self.port, b"GET /index.html HTTP/1.0\r\n\r\n"),
            raw_exchange(self.port, b"HEAD /index.html HTTP/1.1\r\nConnection: close\r\n\r\n")),
            2)
        self.assertEqual(without_date(get), without_date(head) + INDEX)
        self.assertEqual(log, ["GET/index.html", "HEAD/index.html"])

    def test_query_and_percent_encoded_names(self):
        for target, log_line in (("/a%20b.txt?x=1", "GET/a b.txt"),
                                 ("/a+b.txt", "GET/a b.txt"),
                                 ("/%61%20b.txt", "GET/a b.txt")):
            with self.subTest(target=target):
                (status, _, body), log = self.logged_after(
                    lambda: curl("--request-target", target, self.url), 1)
                self.assertEqual((status, body), (200, b"spaced name"))
                self.assertEqual(log, [log_line])

    def test_control_characters_in_a_path_make_one_log_line_each(self):
        """A decoded path may hold a line feed or NUL; the log must not show a second line."""
        # %00 decodes to nothing; a NUL sent as it is stays in the path.
        targets = [(b"/a%0Ab", "GET/a%0Ab"), (b"/a%00b", "GET/ab"), (b"/a\0b", "GET/a%00b"),
                   (b"/x%0D%0AGET/forged", "GET/x%0D%0AGET/forged"), (b"/a%250Ab", "GET/a%250Ab")]
        requests = [target for target, _ in targets] + [b"/marker"]
        _, log = self.logged_after(lambda: [
            raw_exchange(self.port, b"GET %s HTTP/1.0\r\n\r\n" % target)
            for target in requests], len(requests))
        self.assertEqual(log, [line for _, line in targets] + ["GET/marker"])

    def test_what_is_no_file_in_the_folder_is_not_found(self):
        """Missing files, folders and every way out of the folder: 404, and no secret."""
        targets = [
            "/missing.txt", "/sub/",
            "/../secret.txt", "/sub/../../secret.txt", "/./../secret.txt",
            "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%2fsecret.txt",
            "/..%5csecret.txt", "/..\\secret.txt", "/%5c..%5csecret.txt",
            "/..%00/secret.txt", "/=x/../../secret.txt",
            "http://127.0.0.1/../secret.txt", "http://user:pw@localhost:1/%2e%2e/secret.txt",
            "/link-out.txt", "/abs-link.txt", "/up/secret.txt", "/up/www/index.html",
            "/" + "../" * 20 + "etc/passwd",
        ]
        for target in targets:
            with self.subTest(target=target):
                ((status, headers, body), answer), log = self.logged_after(lambda: (
                    curl("--request-target", target, self.url),
                    raw_exchange(self.port, b"GET %s HTTP/1.0\r\n\r\n" % target.encode())), 2)
                self.assertEqual(status, 404)
                self.assertEqual(headers.get("content-length"), "0")
                self.assertEqual(body, b"")
                self.assertTrue(answer.startswith(b"HTTP/1.1 404 Not Found\r\n"), answer)
                self.assertNotIn(SECRET, answer)
                self.assertEqual(len(log), 2)
                self.assertTrue(all(line.startswith("GET/") for line in log), log)

    def test_other_commands_are_closed_unanswered_and_unlogged(self):
        for request in (b"PUT /x HTTP/1.1\r\nContent-Length: 1\r\n\r\nx",
                        b"DELETE /index.html HTTP/1.1\r\n\r\n"):
            with self.subTest(request=request):
                before = len(self.server.stdout_lines())
                self.assertEqual(raw_exchange(self.port, request), b"")
                # A request logged after it proves that nothing was logged for it.
                raw_exchange(self.port, b"GET /marker HTTP/1.0\r\n\r\n")
                lines = self.server.wait_for_stdout(before + 1)[before:]
                self.assertEqual(lines, ["GET/marker"])

    def test_concurrent_clients_are_each_answered_and_logged_once(self):
        clients = 200
        for i in range(clients):
            with open(os.path.join(self.server.http_folder, "c%03d.txt" % i), "wb") as f:
                f.write(b"client %d" % i)
        before = len(self.server.stdout_lines())
        sockets = [socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)
                   for _ in range(clients)]
        answers = [None] * clients
        start = threading.Barrier(clients)

        def run(i):
            with sockets[i] as sock:
                start.wait(TIMEOUT)
                sock.sendall(b"GET /c%03d.txt HTTP/1.1\r\nConnection: close\r\n\r\n" % i)
                chunks = []
                while chunk := sock.recv(65536):
                    chunks.append(chunk)
                answers[i] = b"".join(chunks)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(TIMEOUT)
        for i, answer in enumerate(answers):
            self.assertIsNotNone(answer, "client %d got no answer" % i)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
            self.assertTrue(answer.endswith(b"\r\n\r\nclient %d" % i), answer)
        lines = self.server.wait_for_stdout(before + clients)[before:]
        self.assertEqual(sorted(lines), ["GET/c%03d.txt" % i for i in range(clients)])

    def test_a_3_gib_file_is_served_whole_with_its_length(self):
        """Past 2 GiB a 32-bit length or a single sendfile(2) call would fall short."""
        size = 3 << 30
        path = os.path.join(self.server.http_folder, "sparse.bin")
        with open(path, "wb") as f:
            f.truncate(size)
        self.addCleanup(os.remove, path)

        def fetch():
            head = curl("-I", self.url + "/sparse.bin")
            got = subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "120", "-w",
                                  "%{http_code} %{size_download}", self.url + "/sparse.bin"],
                                 capture_output=True, text=True, timeout=130, check=True).stdout
            return head, got

        ((status, headers, _), got), log = self.logged_after(fetch, 2)
        self.assertEqual((status, int(headers["content-length"])), (200, size))
        self.assertEqual(got, "200 %d" % size)
        self.assertEqual(log, ["HEAD/sparse.bin", "GET/sparse.bin"])


class HttpStartupTest(unittest.TestCase):
    def test_listening_line(self):
        with DualServ() as server:
            self.assertIn("HTTP listening on 127.0.0.1:%d" % server.http_port,
                          server.stderr_lines)

    def test_a_server_that_cannot_start_ends_the_program(self):
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.1", 0))
            blocker.listen()
            taken = str(blocker.getsockname()[1])
            rows = [
                (["--http-port", taken],
                 "Could not bind socket. Address and port are already in use."),
                (["--http-folder", "/nonexistent/www"],
                 'Cannot open the HTTP folder "/nonexistent/www": No such file or directory'),
            ]
            for extra, message in rows:
                with self.subTest(message=message):
                    server = DualServ(extra_args=extra)
                    self.addCleanup(server.stop)
                    server.start(wait_ready=False)
                    self.assertNotEqual(server.proc.wait(TIMEOUT), 0)
                    server.wait_for_stderr("not started")
                    self.assertIn("dualserv: HTTP server not started: " + message,
                                  server.stderr_lines)
                    self.assertFalse(any(re.match("(FTP|HTTP) listening", line)
                                         for line in server.stderr_lines))

    def test_the_folder_defaults_to_the_program_folder(self):
        server = DualServ()
        self.addCleanup(server.stop)
        folder_option = server.args.index("--http-folder")
        del server.args[folder_option:folder_option + 2]
        server.start()
        program = os.path.realpath(DUALSERV_BIN)
        status, headers, _ = curl("-I", "http://127.0.0.1:%d/%s" % (server.http_port,
                                                                   os.path.basename(program)))
        self.assertEqual((status, int(headers["content-length"])),
                         (200, os.path.getsize(program)))


if __name__ == "__main__":
    unittest.main()
