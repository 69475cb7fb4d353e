"""lftp with its default settings against the program in its default configuration: mirror and
mirror -R of a tree of about 500 files (compared with diff -r, times to the second), cls, find,
changing folders (cd .., cd ~, cd /), and resumed and parallel transfers (get -c, put -c, pget)."""

import os
import shutil
import tempfile
import unittest

from client_tree import SERVER_ENV, assert_same_tree, build_tree, client_env, files_below
from harness import DualServ
from transfer_tools import make_file, run, sha256_of

USER = "mirrorer"
PASSWORD = "lftp-secret"


class LftpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV)
        cls.tree = cls.server.home("tree")
        cls.paths = build_tree(cls.tree)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def local_folder(self):
        folder = tempfile.mkdtemp(prefix="dualserv-lftp-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def lftp(self, commands):
        """Runs lftp's commands in one session; lftp's settings stay at their defaults but for
        giving up at the first failed command and after one retry, and not asking for TLS."""
        script = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
                  "set net:reconnect-interval-base 1; set ftp:ssl-allow no; "
                  "open -u %s,%s -p %d 127.0.0.1; %s"
                  % (USER, PASSWORD, self.server.ftp_port, commands))
        return run(["lftp", "-c", script], env=client_env()).stdout.decode("utf-8")

    def test_mirror_downloads_the_tree(self):
        # Catches listings lftp cannot read (MLSD lines not starting with type=, so the tree
        # looks empty), names mangled on the way, and times cut to minutes or two seconds.
        local = os.path.join(self.local_folder(), "copy")
        self.lftp('mirror tree "%s"' % local)
        assert_same_tree(self, self.tree, local)

    def test_mirror_reverse_uploads_the_tree(self):
        # Catches MKD of nested and UTF-8 folders, uploads of names with spaces, and MFMT
        # that does not set the time to the second.
        local = os.path.join(self.local_folder(), "source")
        build_tree(local)
        self.lftp('mirror -R "%s" uploaded' % local)
        self.addCleanup(shutil.rmtree, self.server.home("uploaded"), True)
        assert_same_tree(self, local, self.server.home("uploaded"))

    def test_cls_and_find(self):
        folder = "tree/日本/b c"
        out = self.lftp('cls -1 "%s/"' % folder)
        names = sorted(line.rstrip("/").rsplit("/", 1)[-1] for line in out.splitlines())
        self.assertEqual(names, sorted(os.listdir(self.server.home(folder))))
        # find walks every folder: each file of the tree shows up once, under its own path.
        out = self.lftp("find tree")
        found = sorted(line[len("tree/"):] for line in out.splitlines()
                       if not line.endswith("/"))
        self.assertEqual(found, files_below(self.tree))

    def test_changing_folders(self):
        # Each script ends in one folder, whose names cls must then show. lftp works out the
        # target of "..", "~" and "/" itself from the path the server showed, so a home that
        # is not "/" or a CWD that answers 250 without moving lands it in the wrong place.
        cases = [
            ('cd "tree/music mix/b c"; cd ..', "tree/music mix"),
            ('cd "tree/café/ü"; cd ..; cd ..', "tree"),
            ('cd "tree/日本"; cd ~', ""),
            ('cd "tree/docs/a"; cd /', ""),
            ('cd /tree/deep/1/2/3; cd ../../..', "tree/deep"),
            ('cd tree; cd "/tree/café"', "tree/café"),
        ]
        for script, folder in cases:
            with self.subTest(script=script):
                out = self.lftp(script + "; cls -1")
                names = sorted(line.rstrip("/") for line in out.splitlines())
                self.assertEqual(names, sorted(os.listdir(self.server.home(folder))))

    def test_resumed_and_parallel_transfers(self):
        local = self.local_folder()
        source = self.server.home("tree", "large one.bin")
        size = os.path.getsize(source)
        # get -c: REST from the partial local copy's size.
        partial = os.path.join(local, "partial.bin")
        with open(source, "rb") as f, open(partial, "wb") as out:
            out.write(f.read(size // 3))
        self.lftp('get -c "tree/large one.bin" -o "%s"' % partial)
        self.assertEqual(sha256_of(partial), sha256_of(source))
        # put -c: SIZE of the partial remote copy, then the rest from there.
        upload = os.path.join(local, "upload.bin")
        make_file(upload, 3_000_001, seed=11)
        with open(upload, "rb") as f, open(self.server.home("half.bin"), "wb") as out:
            out.write(f.read(1_234_567))
        self.addCleanup(os.remove, self.server.home("half.bin"))
        self.lftp('put -c "%s" -o half.bin' % upload)
        self.assertEqual(sha256_of(self.server.home("half.bin")), sha256_of(upload))
        # pget -n 4: four connections, each from its own offset.
        pieces = os.path.join(local, "pieces.bin")
        self.lftp('pget -n 4 "tree/日本 large.bin" -o "%s"' % pieces)
        self.assertEqual(sha256_of(pieces), sha256_of(self.server.home("tree", "日本 large.bin")))


if __name__ == "__main__":
    unittest.main()
