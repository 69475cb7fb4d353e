"""CWD, CDUP, PWD, XPWD, MKD and RMD against the real program with its default options (CwdCheck,
CdupHome): replies byte for byte through Python's ftplib and as raw lines, and the disk after."""

import ftplib
import os
import unittest

from harness import PHYSICAL_VIEW, DualServ
from rawftp import RawFtp

PASSWORD = "dirs-secret"


class DirectoriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={"alice": PASSWORD}, http=False, options=PHYSICAL_VIEW)
        os.makedirs(cls.server.home("sub"))
        with open(cls.server.home("sub", "inner.txt"), "w") as f:
            f.write("inner")
        with open(cls.server.home("a.txt"), "w") as f:
            f.write("a")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def ftp(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
        self.addCleanup(ftp.close)
        ftp.login("alice", PASSWORD)
        return ftp

    def raw(self):
        client = RawFtp(self.server.ftp_port)
        self.addCleanup(client.close)
        self.assertEqual(client.reply(), "220 FTP Server Ready.")
        client.cmd("USER alice")
        self.assertEqual(client.cmd("PASS " + PASSWORD), "230 User alice logged in.")
        return client

    def test_ftplib_walks_makes_and_removes(self):
        ftp = self.ftp()
        self.assertEqual(ftp.pwd(), "/C:/TEMP")
        self.assertEqual(ftp.cwd("sub"),
                         '250 CWD command successful. "/C:/TEMP/sub" is current directory.')
        self.assertEqual(ftp.pwd(), "/C:/TEMP/sub")
        # ftplib sends CDUP for "..".
        self.assertEqual(ftp.cwd(".."),
                         '250 CWD command successful. "/C:/TEMP" is current directory.')
        with self.assertRaises(ftplib.error_perm) as refused:
            ftp.cwd("..")
        self.assertEqual(str(refused.exception), "550 CWD failed. No permission")
        self.assertEqual(ftp.sendcmd("MKD made"), "257 '/C:/TEMP/made': directory created.")
        self.assertTrue(os.path.isdir(self.server.home("made")))
        self.assertEqual(ftp.cwd("/C:/TEMP/made"),
                         '250 CWD command successful. "/C:/TEMP/made" is current directory.')
        self.assertEqual(ftp.cwd("/"),
                         '250 CWD command successful. "/C:/TEMP" is current directory.')
        self.assertEqual(ftp.rmd("made"), "250 '/C:/TEMP/made': directory removed.")
        self.assertFalse(os.path.exists(self.server.home("made")))
        with self.assertRaises(ftplib.error_perm) as missing:
            ftp.cwd("made")
        self.assertEqual(str(missing.exception),
                         "550 CWD Failed to change directory to /C:/TEMP/made")

    def test_raw_replies(self):
        exchange = [
            ("PWD", '257 "/C:/TEMP" is current directory.'),
            ("XPWD", '257 "/C:/TEMP" is current directory.'),
            ("CWD sub", '250 CWD command successful. "/C:/TEMP/sub" is current directory.'),
            ("CWD", '250 CWD command successful. "/C:/TEMP/sub" is current directory.'),
            ("CDUP", '250 CWD command successful. "/C:/TEMP" is current directory.'),
            ("CDUP", "550 CWD failed. No permission"),
            ("CWD /sub", '250 CWD command successful. "/C:/TEMP/sub" is current directory.'),
            ("CWD \\", '250 CWD command successful. "/C:/TEMP" is current directory.'),
            ("CWD ..\\x", "550 CWD failed. Cannot accept relative path using dot notation"),
            ("CWD D:x", "550 CWD failed. Cannot accept path not relative to current directory"),
            ("CWD a:b:c", "550 CWD failed. Invalid directory name syntax"),
            ("CWD //srv/share", "550 CWD failed. Cannot accept UNC path"),
            ("CWD nothing", "550 CWD Failed to change directory to /C:/TEMP/nothing"),
            ("PWD", '257 "/C:/TEMP" is current directory.'),
            ("MKD", "501 Syntax error in parameter."),
            ("MKD raw", "257 '/C:/TEMP/raw': directory created."),
            ("XMKD raw", "550 '/C:/TEMP/raw': file or directory already exists."),
            ("MKD a.txt", "550 '/C:/TEMP/a.txt': file or directory already exists."),
            ("MKD no/such/parent", "550 '/C:/TEMP/no/such/parent': can't create directory."),
            ("MKD D:x", "550 'No current dir for 'D:'': can't create directory."),
            ("MKD /C:/outside", "550 '/C:/outside': can't create directory."),
            ("RMD", "501 Syntax error in parameter."),
            ("RMD sub", "550 '/C:/TEMP/sub': can't remove directory."),
            ("RMD nothing", "550 '/C:/TEMP/nothing': no such directory."),
            ("RMD /C:/", "500 Cannot remove directory."),
            ("RMD D:x", "501 No current dir for 'D:'"),
            ("XRMD raw", "250 '/C:/TEMP/raw': directory removed."),
        ]
        client = self.raw()
        for line, expected in exchange:
            self.assertEqual(client.cmd(line), expected, line)
        self.assertFalse(os.path.exists(os.path.join(self.server.drive, "outside")))
        self.assertTrue(os.path.isfile(self.server.home("sub", "inner.txt")))

    def test_login_needed(self):
        with RawFtp(self.server.ftp_port) as client:
            client.reply()
            for line in ["CWD sub", "CDUP", "PWD", "XPWD", "MKD x", "XMKD x", "RMD sub",
                         "XRMD sub"]:
                self.assertEqual(client.cmd(line), "530 Please login with USER and PASS.", line)
        self.assertFalse(os.path.exists(self.server.home("x")))


class HomeAsRootTest(unittest.TestCase):
    """By default each session sees its home as "/", as clients that walk absolute paths need."""

    def test_paths_shown_relative_to_home_and_refusals_never_succeed(self):
        for options in (None, PHYSICAL_VIEW):
            with self.subTest(options=options), DualServ(accounts={"alice": PASSWORD}, http=False,
                                                        options=options) as server:
                os.makedirs(server.home("sub"))
                ftp = ftplib.FTP()
                ftp.connect("127.0.0.1", server.ftp_port, timeout=10)
                with ftp:
                    ftp.login("alice", PASSWORD)
                    before = ftp.pwd()
                    # The drive root lies outside the home: refused, never 250 without moving.
                    with self.assertRaisesRegex(ftplib.error_perm, "^550 CWD failed. No perm"):
                        ftp.cwd("/C:")
                    self.assertEqual(ftp.pwd(), before)
                    if options is not None:
                        continue
                    self.assertEqual(before, "/")
                    self.assertEqual(ftp.cwd("sub"),
                                     '250 CWD command successful. "/sub" is current directory.')
                    self.assertEqual(ftp.sendcmd("MKD deeper"),
                                     "257 '/sub/deeper': directory created.")
                    self.assertEqual(ftp.rmd("/sub/deeper"), "250 '/sub/deeper': directory removed.")
                    self.assertEqual(ftp.cwd("/"),
                                     '250 CWD command successful. "/" is current directory.')
                    with self.assertRaisesRegex(ftplib.error_perm, "^550 CWD failed. No perm"):
                        ftp.sendcmd("CDUP")


if __name__ == "__main__":
    unittest.main()
