"""Confinement end to end: the real program with its default options (CwdCheck, CdupHome) and a
real drive root. Every path form a client can send either is refused or stays inside the home
directory C:\\TEMP\\, and on disk nothing outside the home is read, created, changed or deleted.

Layout (tmp is the harness folder; tmp/C is drive C:, tmp/C/TEMP the home):
    tmp/outside/secret.txt      outside the drive root
    tmp/C/secret.txt            drive root, outside home
    tmp/C/temp/secret.txt       differs from the home only in case
    tmp/C/TEMPX/secret.txt      extends the home's name
    tmp/C/TEMP/sub/             inside
    tmp/C/TEMP/link_out  -> tmp/outside             symbolic links inside home leading out
    tmp/C/TEMP/link_file -> tmp/outside/secret.txt  of the drive root
"""

import ftplib
import io
import os
import posixpath
import unittest

from harness import PHYSICAL_VIEW, DualServ
from rawftp import RawFtp

PASSWORD = "confined"
SECRET = "secret.txt"

# Texts that name a directory (or lead to one) outside the home, in every form a client may use.
DIRECTORY_FORMS = [
    "..", "../..", "..\\..", "sub/../..", "sub\\..\\..", "/..", "\\..", "/../..", "/sub/../..",
    "C:", "C:\\", "C:/", "c:\\", "/C:/", "\\C:\\", "/C:/TEMP/..", "C:\\TEMP\\..", "C:\\..\\..",
    "/C:/temp", "C:\\temp", "c:/temp/", "/C:/Temp", "../temp", "/../temp", "C:\\TEMP\\..\\temp",
    "/C:/TEMPX", "C:\\TEMPX", "../TEMPX", "C:\\TEMP\\\\..\\TEMPX",
    "D:", "D:\\", "D:/x", "d:\\", "\\\\srv\\share", "//srv/share", "//127.0.0.1/C", "\\\\?\\C:\\",
    "link_out", "/link_out", "link_out/", "/C:/TEMP/link_out",
    "../../outside", "/C:/../outside", "C:\\TEMP\\..\\..\\outside",
    "sub\x00/../..", "\x00", "/C:/TEMP\x00/..",
]
# Names of files outside the home, reached directly or through a link.
# The link itself lies inside the home: deleting or renaming it touches nothing outside.
LINK_ITSELF = ["link_file", "/link_file", "sub/../link_file"]
FILE_FORMS = [posixpath.join(form, SECRET) for form in DIRECTORY_FORMS] + LINK_ITSELF + \
    [SECRET + "\x00.txt"]
READ_VERBS = ["SIZE", "MDTM", "MD5", "MLST", "RMD", "MKD", "MFMT 20000101000000"]
CHANGE_VERBS = ["DELE", "RNFR"]


def snapshot(top, skip):
    """Every entry below top but skip, without following links: kind, size and times (a read of
    a file moves its access time, as the test sets every access time far back first)."""
    entries = {}
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            entries[path] = (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns,
                             None if os.path.isdir(path) else st.st_atime_ns)
    return entries


class ConfinementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = server = DualServ(accounts={"alice": PASSWORD}, http=False,
                                       options=PHYSICAL_VIEW)
        base = server.tmp
        for folder in ["outside", "C/temp", "C/TEMPX", "C/TEMP/sub"]:
            os.makedirs(os.path.join(base, folder), exist_ok=True)
        for folder in ["outside", "C", "C/temp", "C/TEMPX"]:
            with open(os.path.join(base, folder, SECRET), "w") as f:
                f.write("secret " + folder)
        os.symlink(os.path.join(base, "outside"), server.home("link_out"))
        os.symlink(os.path.join(base, "outside", SECRET), server.home("link_file"))
        server.start()
        for path in snapshot(base, server.home()):
            if not os.path.islink(path):
                os.utime(path, ns=(0, os.lstat(path).st_mtime_ns))
        cls.before = snapshot(base, server.home())

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.client = RawFtp(self.server.ftp_port)
        self.addCleanup(self.client.close)
        self.client.reply()
        self.client.cmd("USER alice")
        self.assertEqual(self.client.cmd("PASS " + PASSWORD), "230 User alice logged in.")

    def tearDown(self):
        self.assertEqual(snapshot(self.server.tmp, self.server.home()), self.before,
                         "something outside the home was touched")

    def cmd(self, line):
        return self.client.cmd(line.encode("latin-1"))

    def assert_inside_home(self):
        reply = self.cmd("PWD")
        self.assertTrue(reply.startswith('257 "'), reply)
        shown = posixpath.normpath(reply.split('"')[1])
        self.assertTrue(shown == "/C:/TEMP" or shown.startswith("/C:/TEMP/"), reply)

    def test_directory_forms(self):
        for form in DIRECTORY_FORMS:
            with self.subTest(form=form):
                reply = self.cmd("CWD " + form)
                self.assertRegex(reply, "^(250|501|550) ")
                self.assert_inside_home()
                self.cmd("CWD /")
                # 501 for the forms with a NUL: control characters are refused in any line.
                self.assertRegex(self.cmd("MKD " + posixpath.join(form, "made")), "^(501|550) ")
                self.assertRegex(self.cmd("RMD " + form), "^(500|501|550) ")
                self.assertRegex(self.cmd("RMD " + posixpath.join(form, "temp")),
                                 "^(500|501|550) ")

    def test_file_forms(self):
        """Whatever file commands exist refuse every outside file (a 4xx or 5xx reply)."""
        for form in FILE_FORMS:
            verbs = READ_VERBS + ([] if form in LINK_ITSELF else CHANGE_VERBS)
            for verb in verbs:
                with self.subTest(form=form, verb=verb):
                    self.assertRegex(self.cmd(verb + " " + form), "^[45]")

    def test_data_commands(self):
        """Downloads, uploads and listings through ftplib: an outside file's bytes and an outside
        directory's names never arrive, and no upload lands outside (the snapshot)."""
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.ftp_port, timeout=10)
        self.addCleanup(ftp.close)
        ftp.login("alice", PASSWORD)
        for form in FILE_FORMS:
            with self.subTest(retr=form):
                received = []
                try:
                    ftp.retrbinary("RETR " + form, received.append)
                except ftplib.Error:
                    pass
                self.assertNotIn(b"secret", b"".join(received))
            for verb in ["STOR", "APPE"]:
                with self.subTest(upload=form, verb=verb):
                    try:
                        ftp.storbinary(verb + " " + form, io.BytesIO(b"overwritten"))
                    except ftplib.Error:
                        pass
        for form in DIRECTORY_FORMS:
            with self.subTest(nlst=form):
                try:
                    names = ftp.nlst(form)
                except ftplib.Error:
                    names = []
                self.assertFalse([n for n in names if SECRET in n], names)

    def test_inside_still_works(self):
        """The checks above would pass on a server that refuses everything: inside the home the
        same commands work."""
        self.assertEqual(self.cmd("CWD sub"),
                         '250 CWD command successful. "/C:/TEMP/sub" is current directory.')
        self.assertEqual(self.cmd("CWD /C:/TEMP/sub"),
                         '250 CWD command successful. "/C:/TEMP/sub" is current directory.')
        self.assertEqual(self.cmd("MKD /made"), "257 '/C:/TEMP/made': directory created.")
        self.assertTrue(os.path.isdir(self.server.home("made")))
        self.assertEqual(self.cmd("RMD /C:/TEMP/made"), "250 '/C:/TEMP/made': directory removed.")


if __name__ == "__main__":
    unittest.main()
