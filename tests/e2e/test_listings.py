"""Directory listings of the real program: LIST lines byte for byte, MLSD/MLST facts, and real
clients (lftp's ls, cls and mirror, curl, Python's ftplib) that understand them."""

import calendar
import filecmp
import ftplib
import os
import shutil
import stat
import tempfile
import time
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import lftp, pasv_port, run

USER = "lister"
PASSWORD = "listing-secret"
THIS_YEAR = time.gmtime().tm_year


def utc(year, month, day, hour=0, minute=0, second=0):
    return calendar.timegm((year, month, day, hour, minute, second))


class ListingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The zone is pinned, so that the listing dates are the UTC times set below.
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env={"TZ": "UTC"})
        home = cls.server.home
        os.makedirs(home("tree", "sub", "deeper"))
        files = {
            ("readme.txt",): (b"x" * 1234, utc(THIS_YEAR, 3, 9, 14, 5, 6)),
            ("setup.exe",): (b"MZ", utc(2006, 12, 31, 23, 58)),
            ("locked.bat",): (b"@echo", utc(THIS_YEAR, 1, 2, 3, 4)),
            (".hidden",): (b"h", utc(THIS_YEAR, 1, 1)),
            ("tree", "a.txt"): (b"alpha\n", utc(2010, 5, 6, 7, 8, 10)),
            ("tree", "sub", "b.bin"): (bytes(range(256)) * 40, utc(2011, 1, 1)),
            ("tree", "sub", "deeper", "c"): (b"", utc(2012, 2, 29, 12)),
        }
        for parts, (content, mtime) in files.items():
            with open(home(*parts), "wb") as f:
                f.write(content)
            os.utime(home(*parts), (mtime, mtime))
        os.chmod(home("locked.bat"), stat.S_IRUSR | stat.S_IRGRP)
        with open(home("huge.iso"), "wb") as f:
            f.truncate(5_000_000_123)  # sparse, over 4 GiB
        os.utime(home("huge.iso"), (utc(2001, 7, 4, 9, 30), utc(2001, 7, 4, 9, 30)))
        os.utime(home("tree"), (utc(2009, 10, 11), utc(2009, 10, 11)))
        cls.server.start()
        cls.port = cls.server.ftp_port

    @classmethod
    def tearDownClass(cls):
        os.chmod(cls.server.home("locked.bat"), stat.S_IRWXU)
        cls.server.stop()

    def raw(self):
        client = RawFtp(self.port)
        self.addCleanup(client.close)
        client.reply()
        self.assertEqual(client.cmd("USER " + USER), "331 Password required for lister.")
        self.assertEqual(client.cmd("PASS " + PASSWORD), "230 User lister logged in.")
        return client

    def listing(self, client, command):
        """The data of a listing command over a passive connection, with its replies checked."""
        import socket
        data = socket.create_connection(("127.0.0.1", pasv_port(client.cmd("PASV"))), timeout=10)
        self.assertEqual(client.cmd(command), "150 Opening data connection for directory list.")
        chunks = []
        while True:
            chunk = data.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
        data.close()
        self.assertEqual(client.reply(), "226 File sent ok")
        return b"".join(chunks).decode("latin-1")

    def test_list_lines_byte_for_byte(self):
        client = self.raw()
        tree = "drw-rw-rw-   1 ftp      ftp            0 Oct 11  2009 tree\r\n"
        self.assertEqual(self.listing(client, "LIST"), "".join([
            "drw-rw-rw-   1 ftp      ftp            0 %s .\r\n" % self.listing_date_of("."),
            "drw-rw-rw-   1 ftp      ftp            0 %s ..\r\n" % self.listing_date_of(".."),
            "-rw-rw-rw-   1 ftp      ftp   5000000123 Jul 04  2001 huge.iso\r\n",
            "-r-xr-xr-x   1 ftp      ftp            5 Jan 02 03:04 locked.bat\r\n",
            "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt\r\n",
            "-rwxrwxrwx   1 ftp      ftp            2 Dec 31  2006 setup.exe\r\n",
            tree,
        ]))
        self.assertIn("-rw-rw-rw-   1 ftp      ftp            1 Jan 01 00:00 .hidden\r\n",
                      self.listing(client, "LIST -la"))
        self.assertEqual(self.listing(client, "LIST tree"), tree)
        self.assertEqual(self.listing(client, "LIST *.txt"),
                         "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt\r\n")
        self.assertEqual(self.listing(client, "LIST -l"), "/-l not found\r\n")
        self.assertEqual(self.listing(client, "NLST tree/"), ".\r\n..\r\na.txt\r\nsub\r\n")

    def listing_date_of(self, name):
        mtime = os.stat(self.server.home(name) if name == "." else
                        os.path.dirname(self.server.home())).st_mtime
        t = time.gmtime(mtime)
        tail = "%02d:%02d" % (t.tm_hour, t.tm_min) if t.tm_year == THIS_YEAR else "%5d" % t.tm_year
        return "%s %02d %s" % (time.strftime("%b", t), t.tm_mday, tail)

    def test_facts_in_their_order(self):
        client = self.raw()
        lines = self.listing(client, "MLSD tree/sub/").split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertTrue(lines[0].startswith("size=0;type=cdir;perm=fdelcmp;create="), lines[0])
        self.assertTrue(lines[0].endswith("; ."))
        self.assertTrue(lines[1].startswith("size=0;type=pdir;perm=fdelcmp;create="), lines[1])
        self.assertRegex(lines[2], r"^size=10240;type=file;perm=fdrwa;create=\d{14};"
                                   r"modify=20110101000000; b\.bin$")
        self.assertRegex(lines[3], r"^size=0;type=dir;perm=fdelcmp;create=\d{14};"
                                   r"modify=\d{14}; deeper$")
        self.assertRegex(client.cmd("MLST huge.iso"),
                         r"^250-Listing huge\.iso\r\n size=5000000123;type=file;perm=fdrwa;"
                         r"create=\d{14};modify=20010704093000; huge\.iso\r\n250 END$")
        self.assertRegex(client.cmd("MLST locked.bat"), r"type=file;perm=rw;create=")
        self.assertEqual(client.cmd("MLST none"), "550 'none': no such file or directory.")

    def test_ftplib_nlst_and_mlsd(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=30)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)
        self.assertEqual(ftp.nlst("tree/"), [".", "..", "a.txt", "sub"])
        facts = dict(ftp.mlsd("tree/sub/"))
        self.assertEqual(facts["."]["type"], "cdir")
        self.assertEqual(facts[".."]["type"], "pdir")
        self.assertEqual(facts["b.bin"]["size"], "10240")
        self.assertEqual(facts["b.bin"]["modify"], "20110101000000")
        self.assertEqual(facts["deeper"]["type"], "dir")

    def test_curl_lists_a_directory(self):
        done = run(["curl", "--silent", "--show-error", "--max-time", "60", "--user",
                    "%s:%s" % (USER, PASSWORD), "ftp://127.0.0.1:%d/tree/sub/" % self.port])
        lines = done.stdout.decode().splitlines()  # curl lists in ASCII mode
        self.assertIn("-rw-rw-rw-   1 ftp      ftp        10240 Jan 01  2011 b.bin", lines)
        self.assertTrue(any(l.endswith(" deeper") and l.startswith("d") for l in lines))
        names = run(["curl", "--silent", "--show-error", "--max-time", "60", "--list-only",
                     "--user", "%s:%s" % (USER, PASSWORD),
                     "ftp://127.0.0.1:%d/tree/" % self.port])
        self.assertEqual(names.stdout.decode().splitlines(), [".", "..", "a.txt", "sub"])

    def test_lftp_ls_cls_and_mirror(self):
        # lftp reads MLSD lines only when their first fact is type=, and these begin with
        # size=, so it is asked to list with LIST, with and without FEAT.
        for feat in ("yes", "no"):
            with self.subTest(feat=feat):
                settings = "set ftp:use-feat %s; set ftp:use-mlsd no; " % feat
                out = lftp(self.port, USER, PASSWORD, settings + "cd tree/sub; ls; cd /; cls -1 tree/")
                text = out.stdout.decode()
                self.assertIn("b.bin", text)
                self.assertIn("deeper", text)
                self.assertIn("a.txt", text)
                local = tempfile.mkdtemp(prefix="dualserv-mirror-")
                self.addCleanup(shutil.rmtree, local, True)
                lftp(self.port, USER, PASSWORD, settings + "mirror tree %s" % local)
                compare = filecmp.dircmp(self.server.home("tree"), local)
                self.assertTreeEqual(compare)

    def assertTreeEqual(self, compare):
        self.assertEqual(compare.left_only, [])
        self.assertEqual(compare.right_only, [])
        self.assertEqual(compare.diff_files, [])
        _, mismatch, errors = filecmp.cmpfiles(compare.left, compare.right, compare.common_files,
                                               shallow=False)
        self.assertEqual((mismatch, errors), ([], []))
        for sub in compare.subdirs.values():
            self.assertTreeEqual(sub)


if __name__ == "__main__":
    unittest.main()
