"""Clients that reset their connections in the middle of a download: the program must lose only
that transfer. A write or sendfile(2) to a reset socket raises SIGPIPE, which ends a process
that does not ignore it, taking both servers down."""

import os
import socket
import unittest
import urllib.request

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import pasv_port, reset

USER = "alice"
PASSWORD = "reset-secret"
BIG = 32 << 20
ROUNDS = 20
SMALL_RECEIVE_BUFFER = 8192


def slow_reader(port):
    """A connection whose small receive window makes the server's sends fill up and wait."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_RECEIVE_BUFFER)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", port))
    return sock


class ResetMidDownloadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD})
        cls.server.start()
        with open(cls.server.home("big.bin"), "wb") as f:
            f.truncate(BIG)
        many = cls.server.home("many")
        os.mkdir(many)
        for i in range(3000):
            open(os.path.join(many, "file-with-a-long-name-%05d.txt" % i), "w").close()
        with open(os.path.join(cls.server.http_folder, "big.bin"), "wb") as f:
            f.truncate(BIG)
        with open(os.path.join(cls.server.http_folder, "small.txt"), "w") as f:
            f.write("still here")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def assertServing(self):
        self.assertIsNone(self.server.proc.poll(), "dualserv ended")
        with RawFtp(self.server.ftp_port) as ftp:
            self.assertEqual(ftp.reply(), "220 FTP Server Ready.")
            self.assertEqual(ftp.cmd("USER " + USER), "331 Password required for alice.")
            self.assertEqual(ftp.cmd("PASS " + PASSWORD), "230 User alice logged in.")
            self.assertEqual(ftp.cmd("NOOP"), "200 Ok. Parameter was ''.")
        url = "http://127.0.0.1:%d/small.txt" % self.server.http_port
        with urllib.request.urlopen(url, timeout=10) as answer:
            self.assertEqual(answer.read(), b"still here")

    def reset_ftp_transfer(self, command):
        ftp = RawFtp(self.server.ftp_port)
        self.assertEqual(ftp.reply(), "220 FTP Server Ready.")
        ftp.cmd("USER " + USER)
        self.assertEqual(ftp.cmd("PASS " + PASSWORD), "230 User alice logged in.")
        data = slow_reader(pasv_port(ftp.cmd("PASV")))
        self.assertTrue(ftp.cmd(command).startswith("150"))
        self.assertTrue(data.recv(4096))  # the transfer is under way
        reset(data)
        reset(ftp.sock)

    def test_ftp_download_reset(self):
        for _ in range(ROUNDS):
            self.reset_ftp_transfer("RETR big.bin")
        self.assertServing()

    def test_ftp_listing_reset(self):
        for _ in range(ROUNDS):
            self.reset_ftp_transfer("LIST many")
        self.assertServing()

    def test_http_download_reset(self):
        for _ in range(ROUNDS):
            sock = slow_reader(self.server.http_port)
            sock.sendall(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.assertTrue(sock.recv(4096).startswith(b"HTTP/1.1 200"))
            reset(sock)
        self.assertServing()


if __name__ == "__main__":
    unittest.main()
