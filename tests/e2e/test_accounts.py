"""Accounts of the table form: a home folder of each user's own, made at the first login, and
read-only accounts, driven with curl, lftp and a raw client."""

import os
import subprocess
import tempfile
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import curl, lftp

# HidePhysicalPath shows each session's home as "/".
OPTIONS = ["CwdCheck", "CdupHome", "HidePhysicalPath"]
ACCOUNTS = {
    "alice": {"password": "alice-pw", "home": "C:\\alice"},
    "bob": {"password": "bob-pw", "home": "C:\\users\\bob", "write": False},
    "carol": "carol-pw",  # the plain form: the default home C:\TEMP\
}


def snapshot(top):
    """Every path below top with its size and modification time."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.stat(path)
            found[os.path.relpath(path, top)] = (info.st_size, info.st_mtime_ns)
    return found


class AccountsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts=ACCOUNTS, options=OPTIONS, http=False)
        cls.server.start()
        cls.drive = cls.server.drive
        cls.local = tempfile.mkdtemp(prefix="dualserv-accounts-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        subprocess.run(["rm", "-rf", cls.local], check=True)

    def local_file(self, name, content):
        path = os.path.join(self.local, name)
        with open(path, "w") as f:
            f.write(content)
        return path

    def listing(self, user, password, folder=""):
        out = os.path.join(self.local, "listing")
        curl(self.server.ftp_port, user, password, folder, out)
        with open(out) as f:
            names = (line.split()[-1] for line in f.read().splitlines() if line)
            return sorted(name for name in names if name not in (".", ".."))

    def test_each_user_sees_only_their_own_folder(self):
        port = self.server.ftp_port
        for user, account in (("alice", ACCOUNTS["alice"]), ("carol", {"password": "carol-pw"})):
            with self.subTest(user):
                # Made at the first login, whatever the depth.
                curl(port, user, account["password"], "mine-%s.txt" % user,
                     self.local_file("up.txt", user), upload=True)
                self.assertEqual(self.listing(user, account["password"]), ["mine-%s.txt" % user])
        self.assertTrue(os.path.isfile(os.path.join(self.drive, "alice", "mine-alice.txt")))
        self.assertTrue(os.path.isfile(os.path.join(self.drive, "TEMP", "mine-carol.txt")))

        with RawFtp(port) as client:
            client.reply()
            client.cmd("USER alice")
            self.assertEqual(client.cmd("PASS alice-pw"), "230 User alice logged in.")
            self.assertEqual(client.cmd("PWD"), '257 "/" is current directory.')
            for escape in ("CWD ..", "CWD /../TEMP", "CWD C:\\TEMP"):
                client.cmd(escape)
                self.assertEqual(client.cmd("PWD"), '257 "/" is current directory.', escape)
            for other in ("SIZE ../TEMP/mine-carol.txt", "SIZE /../TEMP/mine-carol.txt",
                          "SIZE C:\\TEMP\\mine-carol.txt"):
                self.assertFalse(client.cmd(other).startswith("213"), other)
        lftp_out = lftp(port, "alice", "alice-pw", "cls -1").stdout.decode()
        self.assertEqual(lftp_out.split(), ["mine-alice.txt"])

    def test_read_only_account_may_read_and_change_nothing(self):
        port = self.server.ftp_port
        home = os.path.join(self.drive, "users", "bob")
        self.assertEqual(self.listing("bob", "bob-pw"), [])
        self.assertTrue(os.path.isdir(home), "a read-only account's home is made too")
        os.mkdir(os.path.join(home, "kept"))
        with open(os.path.join(home, "readme.txt"), "w") as f:
            f.write("for bob's eyes\n")
        before = snapshot(self.drive)

        with RawFtp(port) as client:
            client.reply()
            client.cmd("USER bob")
            self.assertEqual(client.cmd("PASS bob-pw"), "230 User bob logged in.")
            for command in ("STOR new.txt", "APPE readme.txt", "STOU", "DELE readme.txt",
                            "RNFR readme.txt", "RNTO renamed.txt", "MKD made", "XMKD made",
                            "RMD kept", "XRMD kept", "MFMT 20200101000000 readme.txt",
                            "MDTM 20200101000000 readme.txt"):
                self.assertEqual(client.cmd(command),
                                 "550 Permission denied: the account is read-only.", command)
            # Reads still work.
            self.assertEqual(client.cmd("SIZE readme.txt"), "213 15")
            self.assertRegex(client.cmd("MDTM readme.txt"), r"^213 \d{14}(\.\d+)?$")
            self.assertEqual(client.cmd("CWD kept"), '250 CWD command successful. "/kept" is current directory.')

        download = os.path.join(self.local, "readme.txt")
        curl(port, "bob", "bob-pw", "readme.txt", download)
        with open(download) as f:
            self.assertEqual(f.read(), "for bob's eyes\n")
        self.assertEqual(self.listing("bob", "bob-pw"), ["kept", "readme.txt"])
        with self.assertRaisesRegex(AssertionError, "550"):
            lftp(port, "bob", "bob-pw", "put %s -o lftp.txt" % self.local_file("x.txt", "x"))
        with self.assertRaisesRegex(AssertionError, "550"):
            curl(port, "bob", "bob-pw", "curl.txt", self.local_file("y.txt", "y"), upload=True)
        self.assertEqual(snapshot(self.drive), before)


if __name__ == "__main__":
    unittest.main()
