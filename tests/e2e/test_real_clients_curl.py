"""curl against the program listening on both stacks ("::"): each way of making the data
connection (EPSV by default, PASV, EPRT and PORT), resumed transfers, remote times, folders made
on upload, and the same over IPv6 with ftp://[::1]:PORT/. curl's protocol trace shows which
command made each connection, since curl quietly falls back from EPSV to PASV and from EPRT
to PORT."""

import os
import shutil
import tempfile
import unittest
import urllib.parse

from client_tree import SERVER_ENV, build_tree, client_env
from harness import DualServ
from transfer_tools import CLIENT_TIMEOUT, make_file, run, sha256_of

USER = "curler"
PASSWORD = "curl-secret"
NAME = "tree/café/café ü 2.txt"


def trace(stderr):
    """curl's --verbose protocol lines: ("> ", command) sent and ("< ", reply) received."""
    lines = []
    for line in stderr.decode("utf-8", "replace").splitlines():
        if line[:2] in ("> ", "< "):
            lines.append((line[:2], line[2:].rstrip("\r")))
    return lines


def reply_to(lines, verb):
    """The reply to the first command starting with `verb`, or None when it was not sent."""
    for i, (way, text) in enumerate(lines):
        if way == "> " and text.startswith(verb):
            return next((t for w, t in lines[i + 1:] if w == "< "), None)
    return None


class CurlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV,
                              ftp_settings={"address": "::"})
        build_tree(cls.server.home("tree"))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.local = tempfile.mkdtemp(prefix="dualserv-curl-")
        self.addCleanup(shutil.rmtree, self.local, True)

    def url(self, path, host="127.0.0.1"):
        return "ftp://%s:%d/%s" % (host, self.server.ftp_port, urllib.parse.quote(path))

    def curl(self, *args):
        """Runs curl; returns its protocol trace."""
        done = run(["curl", "--silent", "--show-error", "--verbose", "--max-time",
                    str(CLIENT_TIMEOUT), "--user", "%s:%s" % (USER, PASSWORD)] + list(args),
                   env=client_env())
        return trace(done.stderr)

    def local_path(self, name):
        return os.path.join(self.local, name)

    def test_each_way_to_connect(self):
        # (curl options, host, the command that must make the data connection, its reply)
        cases = [
            ([], "127.0.0.1", "EPSV", "229 "),
            (["--disable-epsv"], "127.0.0.1", "PASV", "227 "),
            (["--ftp-port", "127.0.0.1"], "127.0.0.1", "EPRT |1|127.0.0.1|", "200 "),
            (["--ftp-port", "127.0.0.1", "--disable-eprt"], "127.0.0.1", "PORT 127,0,0,1,",
             "200 "),
            ([], "[::1]", "EPSV", "229 "),
            (["--ftp-port", "::1"], "[::1]", "EPRT |2|::1|", "200 "),
        ]
        source = self.server.home(NAME)
        for index, (options, host, verb, reply) in enumerate(cases):
            with self.subTest(options=options, host=host):
                copy = self.local_path("copy")
                lines = self.curl(*options, self.url(NAME, host), "--output", copy)
                self.assertTrue((reply_to(lines, verb) or "").startswith(reply), lines)
                self.assertEqual(sha256_of(copy), sha256_of(source))
                name = "up %d.bin" % index
                self.curl(*options, "--upload-file", copy, self.url(name, host))
                self.assertEqual(sha256_of(self.server.home(name)), sha256_of(source))
                os.remove(self.server.home(name))

    def test_listing_over_ipv6(self):
        # The root of ftp://[::1]:PORT/ is the home: curl lists it (LIST over EPSV).
        done = run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                    "--list-only", "--user", "%s:%s" % (USER, PASSWORD),
                    "ftp://[::1]:%d/" % self.server.ftp_port], env=client_env())
        names = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(sorted(names), sorted(os.listdir(self.server.home())))
        done = run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                    "--list-only", "--user", "%s:%s" % (USER, PASSWORD),
                    self.url("tree/日本/", "[::1]")], env=client_env())
        self.assertEqual(sorted(done.stdout.decode("utf-8").splitlines()),
                         sorted(os.listdir(self.server.home("tree", "日本"))))

    def test_resumed_download_and_upload(self):
        source = self.server.home("tree", "large one.bin")
        size = os.path.getsize(source)
        partial = self.local_path("partial.bin")
        with open(source, "rb") as f, open(partial, "wb") as out:
            out.write(f.read(size // 2 + 1))
        lines = self.curl("--continue-at", "-", self.url("tree/large one.bin"), "--output",
                          partial)
        self.assertTrue((reply_to(lines, "REST %d" % (size // 2 + 1)) or "").startswith("350"),
                        lines)
        self.assertEqual(sha256_of(partial), sha256_of(source))
        # Upload: curl asks SIZE of the remote part, then appends the rest.
        upload = self.local_path("upload.bin")
        make_file(upload, 2_000_003, seed=5)
        with open(upload, "rb") as f, open(self.server.home("part.bin"), "wb") as out:
            out.write(f.read(777_777))
        self.addCleanup(os.remove, self.server.home("part.bin"))
        self.curl("--continue-at", "-", "--upload-file", upload, self.url("part.bin"))
        self.assertEqual(sha256_of(self.server.home("part.bin")), sha256_of(upload))

    def test_remote_time(self):
        # --remote-time sets the copy's time from MDTM: to the second, in UTC.
        copy = self.local_path("timed")
        self.curl("--remote-time", self.url(NAME), "--output", copy)
        self.assertEqual(int(os.stat(copy).st_mtime),
                         int(os.stat(self.server.home(NAME)).st_mtime))

    def test_create_dirs_on_upload(self):
        # curl walks the path with CWD and makes each missing folder with MKD: a CWD into a
        # missing folder must answer 550, and the folders must land under the home.
        source = self.local_path("made.txt")
        make_file(source, 4321, seed=3)
        self.addCleanup(shutil.rmtree, self.server.home("new folder"), True)
        self.curl("--ftp-create-dirs", "--upload-file", source,
                  self.url("new folder/ü/日本/made.txt"))
        self.assertEqual(sha256_of(self.server.home("new folder", "ü", "日本", "made.txt")),
                         sha256_of(source))


if __name__ == "__main__":
    unittest.main()
