"""File commands of the real program: DELE, SIZE, RNFR/RNTO, MDTM and MFMT with Python's ftplib
and raw lines, times compared with the files on disk while the zone is pinned."""

import calendar
import ftplib
import os
import unittest

from harness import DualServ
from rawftp import RawFtp

USER = "filer"
PASSWORD = "file-secret"


class FileCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One hour east of UTC, no daylight time.
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, env={"TZ": "UTC-1"})
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def ftp(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.ftp_port, timeout=30)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)
        return ftp

    def write(self, name, content=b"x"):
        with open(self.server.home(name), "wb") as f:
            f.write(content)

    def test_mfmt_and_mdtm_round_trips(self):
        """Times are kept to the whole second: odd seconds survive, as mirrors compare them."""
        self.write("times.txt")
        ftp = self.ftp()
        path = self.server.home("times.txt")
        cases = [
            ("MFMT 20070101120001 times.txt", "213 Date/time changed OK", (2007, 1, 1, 12, 0, 1)),
            ("MFMT 20200102030405 times.txt", "213 Date/time changed OK", (2020, 1, 2, 3, 4, 5)),
            ("MFMT 20200102030451.750 times.txt", "213 Date/time changed OK",
             (2020, 1, 2, 3, 4, 51)),
            ("MDTM 20070101120000 times.txt", "253 Date/time changed OK", (2007, 1, 1, 11, 0, 0)),
            ("MDTM 20070601120003+60 times.txt", "253 Date/time changed OK",
             (2007, 6, 1, 13, 0, 3)),
        ]
        for command, reply, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(ftp.sendcmd(command), reply)
                self.assertEqual(os.stat(path).st_mtime, calendar.timegm(expected + (0, 0, 0)))
                stamp = "%04d%02d%02d%02d%02d%02d" % expected
                self.assertEqual(ftp.sendcmd("MDTM times.txt"), "213 %s.000" % stamp)
                self.assertEqual(dict(ftp.mlsd())["times.txt"]["modify"], stamp)
                self.assertIn(";modify=%s; times.txt" % stamp, ftp.sendcmd("MLST times.txt"))

    def test_a_time_set_on_disk_reads_back_to_the_second(self):
        self.write("disk.txt")
        written = calendar.timegm((2021, 6, 7, 8, 9, 51, 0, 0, 0))
        os.utime(self.server.home("disk.txt"), (written, written + 0.9))
        ftp = self.ftp()
        self.assertEqual(ftp.sendcmd("MDTM disk.txt"), "213 20210607080951.000")
        self.assertEqual(dict(ftp.mlsd())["disk.txt"]["modify"], "20210607080951")

    def test_size_delete_and_rename(self):
        self.write("data.bin", b"0123456789")
        ftp = self.ftp()
        self.assertEqual(ftp.size("data.bin"), 10)
        self.assertEqual(ftp.rename("data.bin", "renamed.bin"),
                         "250 File '/data.bin' renamed to '/renamed.bin'.")
        self.assertFalse(os.path.exists(self.server.home("data.bin")))
        with self.assertRaises(ftplib.error_perm) as refused:
            ftp.size("data.bin")
        self.assertEqual(str(refused.exception), "550 Command failed: File not found.")
        self.assertEqual(ftp.delete("renamed.bin"), "250 File '/renamed.bin' deleted.")
        self.assertFalse(os.path.exists(self.server.home("renamed.bin")))

    def test_edge_replies_byte_for_byte(self):
        os.makedirs(self.server.home("folder"), exist_ok=True)
        self.write("kept.txt")
        with RawFtp(self.server.ftp_port) as client:
            client.reply()
            client.cmd("USER " + USER)
            client.cmd("PASS " + PASSWORD)
            for command, reply in [
                ("DELE folder", "550 '/folder': no such file or directory."),
                ("SIZE folder", "550 Command failed: File not found."),
                ("DELE", "501 Syntax error in parameter."),
                ("DELE ../../etc/passwd", "550 Cannot delete."),
                ("RNFR kept.txt", "350 File exists, ready for destination name."),
                ("RNTO kept.txt", "553 '/kept.txt': file already exists."),
                ("RNTO ../escaped.txt", "500 Cannot RNTO."),
                ("MDTM ../kept.txt", "501 Permission Denied"),
                ("MFMT kept.txt", "501 Syntax error in MDTM/MFMT parameter."),
                ("MFMT 21080101000000 kept.txt",
                 "550 MDTM/MFMT cannot change date/time on this server"),
                ("MDTM", "501 Syntax error in MDTM/MFMT parameter."),
            ]:
                with self.subTest(command=command):
                    self.assertEqual(client.cmd(command), reply)
        self.assertTrue(os.path.exists(self.server.home("kept.txt")))


if __name__ == "__main__":
    unittest.main()
