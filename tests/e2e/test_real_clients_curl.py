"""curl against the program in its default configuration: each way of making the data
connection (EPSV by default, PASV, EPRT and PORT), resumed transfers, remote times and folders
made on upload over IPv4, and, with the program listening on both stacks ("::"), transfers and
listings through ftp://[::1]:PORT/. curl's protocol trace shows which command made each data
connection, since curl quietly falls back from EPSV to PASV and from EPRT to PORT."""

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


class CurlChecks:
    ADDRESS = None  # the FTP server's listening address
    HOST = None  # the host in curl's URLs
    # (curl options, the command that must make the data connection, its reply)
    WAYS = []

    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV,
                              ftp_settings={"address": cls.ADDRESS})
        cls.addClassCleanup(cls.server.stop)  # also when set-up fails
        build_tree(cls.server.home("tree"))
        cls.server.start()

    def setUp(self):
        self.local = tempfile.mkdtemp(prefix="dualserv-curl-")
        self.addCleanup(shutil.rmtree, self.local, True)

    def url(self, path):
        return "ftp://%s:%d/%s" % (self.HOST, self.server.ftp_port, urllib.parse.quote(path))

    def curl(self, *args):
        """Runs curl; returns its protocol trace."""
        done = run(["curl", "--silent", "--show-error", "--verbose", "--max-time",
                    str(CLIENT_TIMEOUT), "--user", "%s:%s" % (USER, PASSWORD)] + list(args),
                   env=client_env())
        return trace(done.stderr)

    def local_path(self, name):
        return os.path.join(self.local, name)

    def assertAnswered(self, lines, verb, reply):
        """curl sent a command starting with `verb`, and the reply to it starts with `reply`."""
        got = reply_to(lines, verb)
        self.assertTrue(got and got.startswith(reply), "%s answered %r; commands sent: %s" % (
            verb, got, [text for way, text in lines if way == "> "]))

    def test_each_way_to_connect(self):
        source = self.server.home(NAME)
        for index, (options, verb, reply) in enumerate(self.WAYS):
            with self.subTest(options=options):
                copy = self.local_path("copy")
                lines = self.curl(*options, self.url(NAME), "--output", copy)
                self.assertAnswered(lines, verb, reply)
                self.assertEqual(sha256_of(copy), sha256_of(source))
                name = "up %d.bin" % index
                lines = self.curl(*options, "--upload-file", copy, self.url(name))
                self.assertAnswered(lines, verb, reply)
                self.assertEqual(sha256_of(self.server.home(name)), sha256_of(source))
                os.remove(self.server.home(name))


class CurlIpv4Test(CurlChecks, unittest.TestCase):
    ADDRESS = "127.0.0.1"
    HOST = "127.0.0.1"
    WAYS = [
        ([], "EPSV", "229 "),
        (["--disable-epsv"], "PASV", "227 "),
        (["--ftp-port", "127.0.0.1"], "EPRT |1|127.0.0.1|", "200 "),
        (["--ftp-port", "127.0.0.1", "--disable-eprt"], "PORT 127,0,0,1,", "200 "),
    ]

    def test_resumed_download_and_upload(self):
        source = self.server.home("tree", "large one.bin")
        size = os.path.getsize(source)
        partial = self.local_path("partial.bin")
        with open(source, "rb") as f, open(partial, "wb") as out:
            out.write(f.read(size // 2 + 1))
        lines = self.curl("--continue-at", "-", self.url("tree/large one.bin"), "--output",
                          partial)
        self.assertAnswered(lines, "REST %d" % (size // 2 + 1), "350 ")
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


class CurlIpv6Test(CurlChecks, unittest.TestCase):
    """The program listening on both stacks, reached as ftp://[::1]:PORT/."""
    ADDRESS = "::"
    HOST = "[::1]"
    WAYS = [
        ([], "EPSV", "229 "),
        (["--ftp-port", "::1"], "EPRT |2|::1|", "200 "),
    ]

    def test_listing_over_ipv6(self):
        # The root of ftp://[::1]:PORT/ is the home: curl lists its names (NLST over EPSV).
        done = run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                    "--list-only", "--user", "%s:%s" % (USER, PASSWORD),
                    "ftp://[::1]:%d/" % self.server.ftp_port], env=client_env())
        names = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(sorted(names), sorted(os.listdir(self.server.home())))
        done = run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                    "--list-only", "--user", "%s:%s" % (USER, PASSWORD),
                    self.url("tree/日本/")], env=client_env())
        self.assertEqual(sorted(done.stdout.decode("utf-8").splitlines()),
                         sorted(os.listdir(self.server.home("tree", "日本"))))


if __name__ == "__main__":
    unittest.main()
