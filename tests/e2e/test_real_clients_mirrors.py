"""Recursive copies with wget -m, ncftpget -R and ncftpput -R, and tnftp's mget of a path,
against the program in its default configuration. Each copy of the tree of about 500 files is
compared byte for byte and each file's time to the second (to the minute for wget, which reads
times from LIST only)."""

import os
import shutil
import tempfile
import unittest

from client_tree import SERVER_ENV, assert_same_tree, build_tree, client_env
from harness import DualServ
from transfer_tools import CLIENT_TIMEOUT, run

USER = "copier"
PASSWORD = "mirror-secret"


class RecursiveCopyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV)
        cls.addClassCleanup(cls.server.stop)  # also when set-up fails
        cls.tree = cls.server.home("tree")
        build_tree(cls.tree)
        cls.server.start()
        cls.port = cls.server.ftp_port

    def local_folder(self):
        folder = tempfile.mkdtemp(prefix="dualserv-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_wget_mirror(self):
        # wget reads the tree from "LIST -a" listings and takes each file's time from them
        # (it asks no MDTM), so the times can match to the minute only: the tree's times are
        # recent, so LIST shows their time of day. Catches options refused or read as a name,
        # and times rounded into the next minute or shifted by a zone.
        local = self.local_folder()
        run(["wget", "--mirror", "--no-host-directories", "--no-verbose",
             "--restrict-file-names=nocontrol", "--timeout=20", "--tries=1",
             "--directory-prefix", local,
             "ftp://%s:%s@127.0.0.1:%d/tree/" % (USER, PASSWORD, self.port)], env=client_env())
        assert_same_tree(self, self.tree, os.path.join(local, "tree"), skip=[".listing"],
                         precision=60)

    def ncftp_args(self, program):
        return [program, "-u", USER, "-p", PASSWORD, "-P", str(self.port), "-t", "20", "-V",
                "-R"]

    def test_ncftpget_recursive(self):
        # ncftpget walks the folders itself and sets each file's time from MDTM.
        local = self.local_folder()
        # -T: no server-side tar archive of the folder, which is no FTP command.
        run(self.ncftp_args("ncftpget") + ["-T", "127.0.0.1", local, "/tree"], env=client_env())
        assert_same_tree(self, self.tree, os.path.join(local, "tree"))

    def test_ncftpput_recursive(self):
        # ncftpput makes each folder (MKD) and sends each file, then sets its time (MFMT);
        # catches UTF-8 and spaced names that land under other names, and times not kept.
        local = os.path.join(self.local_folder(), "source")
        build_tree(local)
        self.addCleanup(shutil.rmtree, self.server.home("put"), True)
        run(self.ncftp_args("ncftpput") + ["-m", "127.0.0.1", "/put", local], env=client_env())
        assert_same_tree(self, local, self.server.home("put", "source"))

    def test_tnftp_mget_of_a_path(self):
        # tnftp expands its argument with NLST and fetches each name the server answered, so
        # the names must carry the path that was asked for; it then sets each file's time from
        # MDTM. An NLST that answers bare names makes every RETR miss.
        folder = "tree/music mix/b c"
        for pattern in [folder, folder + "/*"]:
            with self.subTest(pattern=pattern):
                local = self.local_folder()
                os.makedirs(os.path.join(local, folder))
                script = "\n".join([
                    "open 127.0.0.1 %d" % self.port,
                    "user %s %s" % (USER, PASSWORD),
                    "binary",
                    "lcd %s" % local,
                    'mget "%s"' % pattern,
                    "bye", ""])
                run(["timeout", str(CLIENT_TIMEOUT), "tnftp", "-n", "-i", "-v"],
                    input=script.encode(), env=client_env())
                assert_same_tree(self, self.server.home(folder), os.path.join(local, folder))

if __name__ == "__main__":
    unittest.main()
