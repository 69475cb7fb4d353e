"""Login flows against the real program: replies byte for byte, driven by ftplib and raw lines."""

import ftplib
import select
import unittest

from harness import DualServ
from rawftp import RawFtp

PASSWORD = "correct horse"


class LoginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={"alice": PASSWORD}, http=False)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def raw(self):
        client = RawFtp(self.server.ftp_port)
        self.addCleanup(client.close)
        self.assertEqual(client.reply(), "220 FTP Server Ready.")
        return client

    def test_ftplib_logs_in_and_out(self):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
            self.assertEqual(ftp.getwelcome(), "220 FTP Server Ready.")
            self.assertEqual(ftp.login("alice", PASSWORD), "230 User alice logged in.")
            self.assertEqual(ftp.sendcmd("SYST"), "215 UNIX Type: L8")
            self.assertEqual(ftp.quit(), "221 Goodbye.")
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
            with self.assertRaisesRegex(ftplib.error_perm, "^530 Login incorrect.$"):
                ftp.login("alice", "wrong")

    def test_login_sequences(self):
        cases = [
            ("correct login", [("USER alice", "331 Password required for alice."),
                               ("PASS " + PASSWORD, "230 User alice logged in.")]),
            ("PASS before USER", [("PASS " + PASSWORD, "503 Login with USER first.")]),
            ("wrong password, then PASS again",
             [("USER alice", "331 Password required for alice."),
              ("PASS wrong", "530 Login incorrect."),
              ("PASS " + PASSWORD, "503 Login with USER first.")]),
            ("user name differing in case",
             [("USER Alice", "331 Password required for Alice."),
              ("PASS " + PASSWORD, "530 Login incorrect.")]),
            ("unknown user", [("USER bob", "331 Password required for bob."),
                              ("PASS " + PASSWORD, "530 Login incorrect.")]),
            ("blanks trimmed", [("USER   alice  ", "331 Password required for alice."),
                                ("PASS  " + PASSWORD + "  ", "230 User alice logged in.")]),
            ("USER after login logs out",
             [("USER alice", "331 Password required for alice."),
              ("PASS " + PASSWORD, "230 User alice logged in."),
              ("USER alice", "331 Password required for alice."),
              ("SYST", "530 Please login with USER and PASS.")]),
            ("commands before login",
             [("NOOP x", "200 Ok. Parameter was 'x'."),
              ("STRU F", "200 Ok. STRU parameter 'F' ignored."),
              ("SYST", "530 Please login with USER and PASS."),
              ("TYPE I", "530 Please login with USER and PASS."),
              ("MODE S", "530 Please login with USER and PASS."),
              ("QUIT", "221 Goodbye.")]),
        ]
        for name, exchange in cases:
            with self.subTest(name):
                client = self.raw()
                for line, expected in exchange:
                    self.assertEqual(client.cmd(line), expected, line)

    def test_overlong_line_is_refused_and_closed(self):
        client = self.raw()
        client.send("NOOP " + "x" * 2043)  # 2048 bytes before CR LF
        self.assertEqual(client.reply(), "500 Command too long")
        self.assertTrue(client.closed_by_server())

    def test_slow_password_checks_do_not_stall_other_sessions(self):
        """Ten yescrypt checks take a good fraction of a second; a logged-in session must go on
        being served meanwhile. Twenty NOOP round trips finish while checks are still pending."""
        busy = self.raw()
        busy.cmd("USER alice")
        self.assertEqual(busy.cmd("PASS " + PASSWORD), "230 User alice logged in.")
        logins = [self.raw() for _ in range(10)]
        for client in logins:
            client.send(b"USER alice\r\nPASS " + PASSWORD.encode())
        for client in logins:
            self.assertEqual(client.reply(), "331 Password required for alice.")
        for i in range(20):
            self.assertEqual(busy.cmd("NOOP %d" % i), "200 Ok. Parameter was '%d'." % i)
        answered, _, _ = select.select([c.sock for c in logins], [], [], 0)
        self.assertLess(len(answered), len(logins), "NOOPs waited for every password check")
        for client in logins:
            self.assertEqual(client.reply(), "230 User alice logged in.")
        # Commands sent right behind PASS are answered after its reply, in order.
        client = self.raw()
        client.send(b"USER alice\r\nPASS " + PASSWORD.encode() + b"\r\nSYST\r\nNOOP z")
        self.assertEqual(client.reply(), "331 Password required for alice.")
        self.assertEqual(client.reply(), "230 User alice logged in.")
        self.assertEqual(client.reply(), "215 UNIX Type: L8")
        self.assertEqual(client.reply(), "200 Ok. Parameter was 'z'.")


class NoAccountsTest(unittest.TestCase):
    def test_every_login_refused(self):
        # A session each: the third refusal on one session would close it.
        with DualServ(accounts={}, http=False) as server:
            for user in ["alice", "root", "anonymous", ""]:
                with self.subTest(user=user), RawFtp(server.ftp_port) as client:
                    self.assertEqual(client.reply(), "220 FTP Server Ready.")
                    client.cmd("USER " + user)
                    self.assertEqual(client.cmd("PASS x"), "530 Login incorrect.")


if __name__ == "__main__":
    unittest.main()
