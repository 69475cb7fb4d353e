"""Python's ftplib against the program in its default configuration: mlsd() and nlst() of a
path, abort() in the middle of a 100 MB download, retrbinary and storbinary from an offset, and
the same transfers over IPv6 (where ftplib uses EPSV and EPRT)."""

import ftplib
import io
import os
import time
import unittest

from client_tree import SERVER_ENV, build_tree
from harness import DualServ

USER = "pythonista"
PASSWORD = "ftplib-secret"
BIG = 100 << 20
FOLDER = "tree/日本/b c"


def connect(server, host="127.0.0.1"):
    ftp = ftplib.FTP()
    ftp.connect(host, server.ftp_port, timeout=30)
    ftp.login(USER, PASSWORD)
    return ftp


class FtplibTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV)
        cls.addClassCleanup(cls.server.stop)  # also when set-up fails
        build_tree(cls.server.home("tree"))
        with open(cls.server.home("big.bin"), "wb") as f:
            f.truncate(BIG)  # sparse: nothing to write, 100 MB to send
        cls.server.start()

    def ftp(self, host="127.0.0.1"):
        ftp = connect(self.server, host)
        self.addCleanup(ftp.close)
        return ftp

    def test_mlsd_of_a_path(self):
        # Every entry of the folder, with its type, size and time to the second.
        facts = {name: f for name, f in self.ftp().mlsd(FOLDER)
                 if f.get("type") not in ("cdir", "pdir")}
        folder = self.server.home(FOLDER)
        self.assertEqual(sorted(facts), sorted(os.listdir(folder)))
        for name, f in facts.items():
            st = os.stat(os.path.join(folder, name))
            self.assertEqual((f["type"], f["size"], f["modify"]),
                             ("file", str(st.st_size),
                              time.strftime("%Y%m%d%H%M%S", time.gmtime(st.st_mtime))), name)

    def test_nlst_of_a_path(self):
        # Each name carries the path that was asked for, and "." and ".." are left out.
        names = self.ftp().nlst(FOLDER)
        self.assertEqual(sorted(names),
                         sorted(FOLDER + "/" + n for n in os.listdir(self.server.home(FOLDER))))

    def test_abort_during_a_large_download(self):
        # ftplib sends the whole "ABOR" line as urgent data and wants 426, 225 or 226 first;
        # the transfer's 426 must be followed by the reply to ABOR itself, or every later reply
        # is off by one.
        ftp = self.ftp()
        ftp.voidcmd("TYPE I")
        data = ftp.transfercmd("RETR big.bin")
        self.addCleanup(data.close)
        self.assertTrue(data.recv(4096))
        self.assertRegex(ftp.abort(), r"^426 ")
        self.assertRegex(ftp.getmultiline(), r"^22[56] ")
        data.close()
        self.assertRegex(ftp.voidcmd("NOOP"), r"^200 ")
        self.assertEqual(ftp.size("big.bin"), BIG)

    def test_transfers_from_an_offset(self):
        ftp = self.ftp()
        source = self.server.home("tree", "large one.bin")
        with open(source, "rb") as f:
            content = f.read()
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp.set_pasv(passive)
                chunks = []
                ftp.retrbinary("RETR tree/large one.bin", chunks.append, rest=1_000_001)
                self.assertEqual(b"".join(chunks), content[1_000_001:])
                # storbinary with rest: REST, then STOR writes from that offset on.
                target = "resumed %s.bin" % passive
                with open(self.server.home(target), "wb") as f:
                    f.write(content[:654_321])
                self.addCleanup(os.remove, self.server.home(target))
                rest = io.BytesIO(content)
                rest.seek(654_321)
                ftp.storbinary("STOR " + target, rest, rest=654_321)
                with open(self.server.home(target), "rb") as f:
                    self.assertEqual(f.read(), content)


class FtplibIpv6Test(unittest.TestCase):
    def test_passive_and_active_over_ipv6(self):
        # Over IPv6 ftplib makes its data connections with EPSV (passive) and EPRT (active).
        with DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV,
                      ftp_settings={"address": "::"}) as server:
            content = os.urandom(300_001)
            ftp = connect(server, "::1")
            self.addCleanup(ftp.close)
            for passive in (True, False):
                with self.subTest(passive=passive):
                    ftp.set_pasv(passive)
                    name = "v6 ü %s.bin" % passive
                    ftp.storbinary("STOR " + name, io.BytesIO(content))
                    with open(server.home(name), "rb") as f:
                        self.assertEqual(f.read(), content)
                    chunks = []
                    ftp.retrbinary("RETR " + name, chunks.append)
                    self.assertEqual(b"".join(chunks), content)
                    self.assertEqual(sorted(ftp.nlst()), sorted(os.listdir(server.home())))
            ftp.quit()


if __name__ == "__main__":
    unittest.main()
