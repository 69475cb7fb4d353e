"""The FTP timeouts of the real program, set small in its settings: a client that never logs in
and one that falls silent after its login are told so with a 421 reply and closed, by a raw
socket and by Python's ftplib, while a busy client goes on being served."""

import ftplib
import time
import unittest

from harness import DualServ
from rawftp import RawFtp

USER = "alice"
PASSWORD = "timeout-secret"
LOGIN_TIMEOUT = 1
IDLE_TIMEOUT = 2
LOGIN_REPLY = "421 Login timeout (1 seconds): closing control connection."
IDLE_REPLY = "421 Timeout (2 seconds): closing control connection."


class FtpTimeoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False,
                              ftp_settings={"login_timeout": LOGIN_TIMEOUT,
                                            "idle_timeout": IDLE_TIMEOUT})
        cls.addClassCleanup(cls.server.stop)
        cls.server.start()

    def raw(self):
        ftp = RawFtp(self.server.ftp_port)
        self.addCleanup(ftp.close)
        return ftp

    def keep_busy(self, busy, seconds):
        """Sends NOOP on the busy session every 0.3 s for the given time; each is answered."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(busy.cmd("NOOP"), "200 Ok. Parameter was ''.")
            time.sleep(0.3)

    def test_raw_clients_that_never_log_in_or_fall_silent(self):
        busy = self.raw()
        self.assertEqual(busy.login(USER, PASSWORD), "230 User alice logged in.")
        never = self.raw()
        self.assertEqual(never.reply(), "220 FTP Server Ready.")
        self.assertEqual(never.cmd("USER " + USER), "331 Password required for alice.")
        silent = self.raw()
        self.assertEqual(silent.login(USER, PASSWORD), "230 User alice logged in.")
        self.keep_busy(busy, IDLE_TIMEOUT + 1)
        self.assertEqual(never.reply(), LOGIN_REPLY)
        self.assertTrue(never.closed_by_server())
        self.assertEqual(silent.reply(), IDLE_REPLY)
        self.assertTrue(silent.closed_by_server())
        self.assertEqual(busy.cmd("NOOP"), "200 Ok. Parameter was ''.")

    def test_ftplib_hears_the_idle_timeout(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)
        self.assertEqual(ftp.pwd(), "/")
        time.sleep(IDLE_TIMEOUT + 1)
        # The 421 waits in the socket; ftplib reads it as the answer to its next command.
        with self.assertRaises(ftplib.error_temp) as raised:
            ftp.pwd()
        self.assertEqual(str(raised.exception), IDLE_REPLY)


if __name__ == "__main__":
    unittest.main()
