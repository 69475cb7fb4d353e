"""How the real `dualserv --headless` keeps HTTP connections in bounds: the header deadline, the
connection cap, and running out of descriptors."""

import os
import resource
import socket
import subprocess
import threading
import time
import unittest

from harness import DualServ
from http_tools import TIMEOUT, curl

PAGE = b"<html>answered</html>\n"


class HttpServer(DualServ):
    """dualserv serving a small page, with the `[http]` settings it is given."""

    def __enter__(self):
        with open(os.path.join(self.http_folder, "page.html"), "wb") as f:
            f.write(PAGE)
        return super().__enter__()

    def url(self):
        return "http://127.0.0.1:%d/page.html" % self.http_port


def wait_until(condition, timeout=10.0):
    """Polls until the condition holds; whether it does in the end."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def closed_by_server(sock):
    """Whether the server closed the connection (end of stream or reset) within the socket's
    time-out."""
    try:
        while sock.recv(4096):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def cpu_seconds(pid):
    """User and system time the process has used, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class HeaderTimeoutTest(unittest.TestCase):
    def test_head_that_trickles_in_is_closed_while_curl_is_answered(self):
        with HttpServer(http_settings={"header_timeout": 1}) as server:
            with socket.create_connection(("127.0.0.1", server.http_port), timeout=8) as slow:
                stop = threading.Event()

                def trickle():
                    # One byte every half second: a deadline per byte would never end.
                    for byte in b"GET /page.html HTTP/1.1\r\nX-Padding: " + b"p" * 40:
                        if stop.wait(0.5):
                            return
                        try:
                            slow.send(bytes([byte]))
                        except OSError:
                            return

                sender = threading.Thread(target=trickle)
                sender.start()
                try:
                    status, _, body = curl(server.url())
                    self.assertEqual((status, body), (200, PAGE))
                    self.assertTrue(closed_by_server(slow))
                finally:
                    stop.set()
                    sender.join()


class MaxConnectionsTest(unittest.TestCase):
    def test_third_connection_waits_until_one_of_two_closes(self):
        with HttpServer(http_settings={"max_connections": 2}) as server:
            holders = [socket.create_connection(("127.0.0.1", server.http_port), timeout=TIMEOUT)
                       for _ in range(2)]
            try:
                for holder in holders:
                    holder.sendall(b"GET /page.html HTTP/1.1\r\n")  # the head is not done yet
                third = subprocess.Popen(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                          "--max-time", str(TIMEOUT), server.url()],
                                         stdout=subprocess.PIPE)
                try:
                    self.assertFalse(wait_until(lambda: third.poll() is not None, timeout=2),
                                     "served over the cap")
                    holders.pop().close()
                    out, _ = third.communicate(timeout=TIMEOUT)
                    self.assertEqual(out, b"200")
                finally:
                    if third.poll() is None:
                        third.kill()
                        third.wait()
            finally:
                for holder in holders:
                    holder.close()


class DescriptorExhaustionTest(unittest.TestCase):
    CONNECTIONS = 400
    DESCRIPTORS = 256

    def test_out_of_descriptors_it_neither_spins_nor_stops_for_good(self):
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.DESCRIPTORS, self.DESCRIPTORS))

        with HttpServer(preexec_fn=few_descriptors) as server:
            if server.sanitized():
                self.skipTest("a sanitizer build cannot run out of descriptors; the plain "
                              "build tests it")
            clients = []
            try:
                for _ in range(self.CONNECTIONS):
                    client = socket.create_connection(("127.0.0.1", server.http_port),
                                                      timeout=TIMEOUT)
                    client.sendall(b"G")  # accepted (deferred accept) and held open
                    clients.append(client)
                self.assertTrue(server.wait_for_stderr(r"HTTP server out of descriptors"),
                                "\n".join(server.stderr_lines))
                start = cpu_seconds(server.proc.pid)
                time.sleep(3)
                used = cpu_seconds(server.proc.pid) - start
                print(f"\nCPU over 3 s while out of descriptors: {used:.2f} s")
                self.assertLess(used, 0.5, "busy loop while out of descriptors")
            finally:
                for client in clients:
                    client.close()
            started = time.monotonic()

            def answered():
                try:
                    return curl("--max-time", "2", server.url())[0] == 200
                except subprocess.CalledProcessError:
                    return False

            self.assertTrue(wait_until(answered, timeout=10))
            print(f"answered again {time.monotonic() - started:.2f} s after the close")


if __name__ == "__main__":
    unittest.main()
