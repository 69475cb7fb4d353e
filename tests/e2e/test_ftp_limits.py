"""Guessing, crowding and odd input against the real program. With its default limits
(login_failure_delay 1 s, max_login_failures 3) a guessing loop gets three tries per session,
while curl and lftp log in as ever; with small connection limits set in the settings, a crowd
from one address is turned away while other addresses are served. Control characters are
refused before they reach a name, and a refused passive download closes its data connection."""

import ftplib
import os
import socket
import unittest

from client_tree import client_env
from harness import DualServ
from rawftp import RawFtp
from transfer_tools import CLIENT_TIMEOUT, run

USER = "alice"
PASSWORD = "the right one"
CONTROL_REFUSED = "501 Control characters are not allowed in commands."


class DefaultLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False)
        cls.addClassCleanup(cls.server.stop)
        cls.server.start()
        with open(cls.server.home("hello.txt"), "w") as f:
            f.write("hello")

    def logged_in(self):
        client = RawFtp(self.server.ftp_port)
        self.addCleanup(client.close)
        self.assertEqual(client.login(USER, PASSWORD), "230 User alice logged in.")
        return client

    def test_a_guessing_loop_gets_three_tries_per_session(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
        self.addCleanup(ftp.close)
        refused = []
        # The right password comes too late: the session is closed after the third refusal.
        with self.assertRaises((EOFError, ConnectionError)):
            for guess in ("one", "two", "three", "four", PASSWORD):
                try:
                    ftp.login(USER, guess)
                except ftplib.error_perm as error:
                    refused.append(str(error))
        self.assertEqual(refused, ["530 Login incorrect."] * 3)

    def test_curl_and_lftp_log_in_normally(self):
        listing = run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                       "--user", "%s:%s" % (USER, PASSWORD),
                       "ftp://127.0.0.1:%d/" % self.server.ftp_port], env=client_env())
        self.assertIn(b"hello.txt", listing.stdout)
        script = ("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-allow no; "
                  "open -u '%s','%s' -p %d 127.0.0.1; cat hello.txt"
                  % (USER, PASSWORD, self.server.ftp_port))
        self.assertEqual(run(["lftp", "-c", script], env=client_env()).stdout, b"hello")

    def test_control_characters_are_refused_and_nothing_is_made(self):
        client = self.logged_in()
        for line in (b"MKD bad\rname", b"MKD bad\x00name", b"MKD bad\tname", b"MKD bad\x7f",
                     b"CWD \x1b[2J"):
            with self.subTest(line=line):
                self.assertEqual(client.cmd(line), CONTROL_REFUSED)
        self.assertEqual(client.cmd("PWD"), '257 "/" is current directory.')
        self.assertFalse([name for name in os.listdir(self.server.home()) if "bad" in name])

    def test_a_refused_passive_download_closes_its_data_connection(self):
        client = self.logged_in()
        reply = client.cmd("PASV")
        numbers = reply[reply.index("(") + 1:reply.index(")")].split(",")
        data = socket.create_connection(("127.0.0.1", int(numbers[4]) * 256 + int(numbers[5])),
                                        timeout=10)
        self.addCleanup(data.close)
        self.assertEqual(client.cmd("RETR /../../outside.txt"), "500 Cannot RETR.")
        self.assertEqual(data.recv(1), b"")  # the server's close; a timeout would raise
        self.assertEqual(client.cmd("NOOP"), "200 Ok. Parameter was ''.")


class ConnectionLimitsTest(unittest.TestCase):
    def test_a_crowd_from_one_address_is_turned_away_and_others_are_served(self):
        with DualServ(accounts={USER: PASSWORD}, http=False,
                      ftp_settings={"max_per_ip": 2, "max_clients": 3}) as server:
            def connect(source):
                client = RawFtp(server.ftp_port, source=source)
                self.addCleanup(client.close)
                return client

            first, second = connect("127.0.0.1"), connect("127.0.0.1")
            for client in (first, second):
                self.assertEqual(client.reply(), "220 FTP Server Ready.")
            crowd = connect("127.0.0.1")
            self.assertEqual(crowd.reply(), "421 Too many connections from your address.")
            self.assertTrue(crowd.closed_by_server())
            other = connect("127.0.0.2")
            self.assertEqual(other.login(USER, PASSWORD), "230 User alice logged in.")
            beyond = connect("127.0.0.3")
            self.assertEqual(beyond.reply(), "421 Too many users connected.")
            self.assertTrue(beyond.closed_by_server())
            self.assertEqual(first.cmd("NOOP"), "200 Ok. Parameter was ''.")


if __name__ == "__main__":
    unittest.main()
