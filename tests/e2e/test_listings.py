"""Directory listings of the real program: LIST lines byte for byte, MLSD/MLST facts, and real
clients that list folders by name and recurse (lftp's cls, find, mget and mirror over MLSD and
LIST, wget -m, curl, Python's ftplib)."""

import calendar
import filecmp
import ftplib
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import CLIENT_TIMEOUT, lftp, pasv_port, run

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
        home = "".join([
            "drw-rw-rw-   1 ftp      ftp            0 %s .\r\n" % self.listing_date_of("."),
            "drw-rw-rw-   1 ftp      ftp            0 %s ..\r\n" % self.listing_date_of(".."),
            "-rw-rw-rw-   1 ftp      ftp   5000000123 Jul 04  2001 huge.iso\r\n",
            "-r-xr-xr-x   1 ftp      ftp            5 Jan 02 03:04 locked.bat\r\n",
            "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt\r\n",
            "-rwxrwxrwx   1 ftp      ftp            2 Dec 31  2006 setup.exe\r\n",
            tree,
        ])
        self.assertEqual(self.listing(client, "LIST"), home)
        # Leading options are ignored; those with "a" add hidden entries.
        self.assertEqual(self.listing(client, "LIST -l"), home)
        self.assertEqual(self.listing(client, "LIST -R"), home)
        hidden = "-rw-rw-rw-   1 ftp      ftp            1 Jan 01 00:00 .hidden\r\n"
        for options in ["-a", "-la", "-al", "-AL"]:
            with self.subTest(options=options):
                self.assertIn(hidden, self.listing(client, "LIST " + options))
        # A folder named lists its contents, a file its own line.
        a_txt = "-rw-rw-rw-   1 ftp      ftp            6 May 06  2010 a.txt\r\n"
        for form in ["tree", "tree/", "-la tree", "/tree"]:
            with self.subTest(form=form):
                lines = self.listing(client, "LIST " + form).split("\r\n")
                self.assertEqual([l.rsplit(" ", 1)[-1] for l in lines], [".", "..", "a.txt",
                                                                         "sub", ""])
                self.assertEqual(lines[2] + "\r\n", a_txt)
        self.assertEqual(self.listing(client, "LIST tree/a.txt"), a_txt)
        self.assertEqual(self.listing(client, "LIST *.txt"),
                         "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt\r\n")
        self.assertEqual(self.listing(client, "LIST tree/none"), "/tree/none not found\r\n")
        # NLST gives each name with the path asked for, and no "." or "..".
        self.assertEqual(self.listing(client, "NLST tree/"), "tree/a.txt\r\ntree/sub\r\n")
        self.assertEqual(self.listing(client, "NLST -a tree"), "tree/a.txt\r\ntree/sub\r\n")
        self.assertEqual(self.listing(client, "NLST tree/sub/deeper/c"), "tree/sub/deeper/c\r\n")
        self.assertEqual(self.listing(client, "NLST tree/sub/*.bin"), "tree/sub/b.bin\r\n")
        self.assertEqual(self.listing(client, "NLST /tree"), "/tree/a.txt\r\n/tree/sub\r\n")

    def listing_date_of(self, name):
        mtime = os.stat(self.server.home(name) if name == "." else
                        os.path.dirname(self.server.home())).st_mtime
        t = time.gmtime(mtime)
        tail = "%02d:%02d" % (t.tm_hour, t.tm_min) if t.tm_year == THIS_YEAR else "%5d" % t.tm_year
        return "%s %02d %s" % (time.strftime("%b", t), t.tm_mday, tail)

    def test_facts_begin_with_the_type(self):
        client = self.raw()
        for form in ["tree/sub/", "tree/sub"]:
            with self.subTest(form=form):
                lines = self.listing(client, "MLSD " + form).split("\r\n")
                self.assertEqual(lines[-1], "")
                self.assertTrue(lines[0].startswith("type=cdir;size=0;perm=fdelcmp;create="),
                                lines[0])
                self.assertTrue(lines[0].endswith("; ."))
                self.assertTrue(lines[1].startswith("type=pdir;size=0;perm=fdelcmp;create="),
                                lines[1])
                self.assertRegex(lines[2], r"^type=file;size=10240;perm=fdrwa;create=\d{14};"
                                           r"modify=20110101000000; b\.bin$")
                self.assertRegex(lines[3], r"^type=dir;size=0;perm=fdelcmp;create=\d{14};"
                                           r"modify=\d{14}; deeper$")
        self.assertRegex(client.cmd("MLST huge.iso"),
                         r"^250-Listing huge\.iso\r\n type=file;size=5000000123;perm=fdrwa;"
                         r"create=\d{14};modify=20010704093000; huge\.iso\r\n250 END$")
        self.assertRegex(client.cmd("MLST locked.bat"), r"type=file;size=5;perm=rw;create=")
        self.assertEqual(client.cmd("MLST none"), "550 'none': no such file or directory.")

    def test_feat_and_opts(self):
        client = self.raw()
        feat = client.cmd("FEAT").split("\r\n")
        for line in ["  EPSV", "  EPRT", "  UTF8", "  MLST type*;size*;perm*;create*;modify*;",
                     "  REST STREAM", "  SIZE", "  MDTM", "  MFMT", "  MD5"]:
            self.assertIn(line, feat)
        self.assertEqual(client.cmd("OPTS UTF8 ON"), "200 UTF8 mode enabled")
        self.assertEqual(client.cmd("OPTS MLST size;modify;"), "200 MLST OPTS size;modify;")
        self.assertEqual(self.listing(client, "MLSD tree/sub/b.bin"),
                         "size=10240;modify=20110101000000; b.bin\r\n")
        self.assertIn("  MLST type;size*;perm;create;modify*;", client.cmd("FEAT").split("\r\n"))
        self.assertEqual(client.cmd("OPTS EXAMPLE"), "501 OPTS EXAMPLE not understood")

    def ftp(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=30)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)
        return ftp

    def test_ftplib_nlst_and_mlsd_of_a_path(self):
        ftp = self.ftp()
        for form in ["tree", "tree/"]:
            with self.subTest(form=form):
                self.assertEqual(ftp.nlst(form), [form.rstrip("/") + "/a.txt",
                                                  form.rstrip("/") + "/sub"])
        self.assertEqual(ftp.nlst("tree/sub/deeper/c"), ["tree/sub/deeper/c"])
        self.assertEqual(ftp.nlst(), ["huge.iso", "locked.bat", "readme.txt", "setup.exe", "tree"])
        for form in ["tree/sub", "tree/sub/", "/tree/sub"]:
            with self.subTest(form=form):
                facts = dict(ftp.mlsd(form))
                self.assertEqual(facts["."]["type"], "cdir")
                self.assertEqual(facts[".."]["type"], "pdir")
                self.assertEqual(facts["b.bin"]["size"], "10240")
                self.assertEqual(facts["b.bin"]["modify"], "20110101000000")
                self.assertEqual(facts["deeper"]["type"], "dir")
        # ftplib asks for the facts it wants with OPTS MLST.
        self.assertEqual(dict(ftp.mlsd("tree", facts=["type", "size"]))["a.txt"],
                         {"type": "file", "size": "6"})

    def test_ftplib_walks_the_tree_by_path(self):
        """A recursive walk as clients do it: MLSD of each folder by its path, no CWD."""
        ftp = self.ftp()
        found = {}

        def walk(path):
            for name, facts in ftp.mlsd(path):
                if facts["type"] == "dir":
                    walk(path + "/" + name)
                elif facts["type"] == "file":
                    found[path + "/" + name] = int(facts["size"])

        walk("tree")
        self.assertEqual(found, {"tree/a.txt": 6, "tree/sub/b.bin": 10240,
                                 "tree/sub/deeper/c": 0})

    def test_curl_lists_a_directory(self):
        done = run(["curl", "--silent", "--show-error", "--max-time", "60", "--user",
                    "%s:%s" % (USER, PASSWORD), "ftp://127.0.0.1:%d/tree/sub/" % self.port])
        lines = done.stdout.decode().splitlines()  # curl lists in ASCII mode
        self.assertIn("-rw-rw-rw-   1 ftp      ftp        10240 Jan 01  2011 b.bin", lines)
        self.assertTrue(any(l.endswith(" deeper") and l.startswith("d") for l in lines))
        names = run(["curl", "--silent", "--show-error", "--max-time", "60", "--list-only",
                     "--user", "%s:%s" % (USER, PASSWORD),
                     "ftp://127.0.0.1:%d/tree/" % self.port])
        self.assertEqual(names.stdout.decode().splitlines(), ["a.txt", "sub"])

    def test_lftp_cls_find_mget_and_mirror(self):
        # lftp reads MLSD lines only when their first fact is type=; with MLSD switched off it
        # lists with LIST. Each command has a session of its own, starting in the home.
        for mlsd in ("yes", "no"):
            with self.subTest(mlsd=mlsd):
                settings = "set ftp:use-feat yes; set ftp:use-mlsd %s; " % mlsd
                listed = lftp(self.port, USER, PASSWORD, settings + "cls -1 tree/")
                self.assertEqual(listed.stdout.decode().splitlines(), ["tree/a.txt", "tree/sub/"])
                found = lftp(self.port, USER, PASSWORD, settings + "find tree")
                self.assertEqual(found.stdout.decode().splitlines(),
                                 ["tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.bin",
                                  "tree/sub/deeper/", "tree/sub/deeper/c"])
                local = tempfile.mkdtemp(prefix="dualserv-mirror-")
                self.addCleanup(shutil.rmtree, local, True)
                lftp(self.port, USER, PASSWORD, settings + "lcd %s; mget *.txt" % local)
                self.assertEqual(os.listdir(local), ["readme.txt"])
                self.assertTrue(filecmp.cmp(os.path.join(local, "readme.txt"),
                                            self.server.home("readme.txt"), False))
                mirrored = os.path.join(local, "tree")
                lftp(self.port, USER, PASSWORD, settings + "mirror tree %s" % mirrored)
                self.assertTreeEqual(filecmp.dircmp(self.server.home("tree"), mirrored))

    def test_wget_mirrors_a_tree(self):
        """wget -m lists each folder with "LIST -a"."""
        local = tempfile.mkdtemp(prefix="dualserv-wget-")
        self.addCleanup(shutil.rmtree, local, True)
        run(["wget", "--mirror", "--no-verbose", "--tries=1", "--timeout=20",
             "--no-host-directories", "--directory-prefix", local,
             "ftp://%s:%s@127.0.0.1:%d/tree/" % (USER, PASSWORD, self.port)])
        for folder, _, names in os.walk(local):
            if ".listing" in names:  # what wget saw, kept by --mirror
                os.remove(os.path.join(folder, ".listing"))
        self.assertTreeEqual(filecmp.dircmp(self.server.home("tree"), os.path.join(local, "tree")))

    def test_tnftp_mget_of_a_path_and_ncftpget_recursive(self):
        """tnftp fetches what NLST names: with the path given, the file lands in its folder."""
        local = tempfile.mkdtemp(prefix="dualserv-tnftp-")
        self.addCleanup(shutil.rmtree, local, True)
        os.makedirs(os.path.join(local, "tree", "sub"))
        script = ("open 127.0.0.1 %d\nuser %s %s\nbinary\nprompt\nmget tree/a.txt tree/sub/*.bin\n"
                  "bye\n" % (self.port, USER, PASSWORD))
        done = subprocess.run(["tnftp", "-n"], input=script.encode(), capture_output=True,
                              timeout=CLIENT_TIMEOUT, cwd=local)
        self.assertEqual(done.returncode, 0, done.stderr)
        for parts in [("tree", "a.txt"), ("tree", "sub", "b.bin")]:
            self.assertTrue(filecmp.cmp(os.path.join(local, *parts), self.server.home(*parts),
                                        False), parts)
        fetched = tempfile.mkdtemp(prefix="dualserv-ncftp-")
        self.addCleanup(shutil.rmtree, fetched, True)
        run(["ncftpget", "-R", "-T", "-t", "20", "-u", USER, "-p", PASSWORD, "-P", str(self.port),
             "127.0.0.1", fetched, "tree"])
        self.assertTreeEqual(filecmp.dircmp(self.server.home("tree"),
                                            os.path.join(fetched, "tree")))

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
