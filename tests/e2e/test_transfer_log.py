"""The transfer log: one xferlog line per finished or failed upload and download, read back field
by field; failed logins on standard error."""

import os
import re
import socket
import time
import unittest

from rawftp import RawFtp
from transfer_tools import curl, make_file, server_with_transfer_log, start_passive_retr

BIG = 64 << 20


def read_log(path, count, timeout=10.0):
    """The log's lines once it has at least `count`, each split into its xferlog fields."""
    deadline = time.monotonic() + timeout
    lines = []
    while time.monotonic() < deadline:
        with open(path) as f:
            lines = f.read().splitlines()
        if len(lines) >= count:
            break
        time.sleep(0.05)
    return [parse(line) for line in lines]


def parse(line):
    fields = line.split(" ")
    fields = [f for f in fields if f]  # the day of the month is padded with a blank
    assert len(fields) == 18, line
    return {
        "time": time.strptime(" ".join(fields[0:5]), "%a %b %d %H:%M:%S %Y"),
        "seconds": int(fields[5]), "host": fields[6], "bytes": int(fields[7]),
        "file": fields[8], "type": fields[9], "action": fields[10], "direction": fields[11],
        "access": fields[12], "user": fields[13], "service": fields[14],
        "method": fields[15], "user_id": fields[16], "status": fields[17],
    }


class TransferLogTest(unittest.TestCase):
    def setUp(self):
        self.server, self.log = server_with_transfer_log(self, {"alice": "alice-pw"})
        self.local = os.path.dirname(self.log)

    def aborted_download(self, name):
        """RETR of a big file whose data connection the client drops after the first bytes."""
        with RawFtp(self.server.ftp_port) as client:
            data = start_passive_retr(client, "alice", "alice-pw", name)
            data.recv(65536)
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            data.close()  # a reset, as when a client is killed
            self.assertTrue(client.reply().startswith("501"), "no failure reply")

    def test_finished_and_aborted_transfers_each_get_a_line(self):
        port = self.server.ftp_port
        upload = os.path.join(self.local, "up load.txt")
        with open(upload, "w") as f:
            f.write("x" * 1000)
        make_file(self.server.home("big.bin"), BIG)
        started = time.time()
        curl(port, "alice", "alice-pw", "up%20load.txt", upload, upload=True)
        curl(port, "alice", "alice-pw", "up%20load.txt", os.path.join(self.local, "back.txt"))
        self.aborted_download("big.bin")

        up, down, aborted = read_log(self.log, 3)
        home = os.path.realpath(self.server.home())
        self.assertEqual((up["direction"], up["bytes"], up["file"], up["status"]),
                         ("i", 1000, os.path.join(home, "up_load.txt"), "c"))
        self.assertEqual((down["direction"], down["bytes"], down["file"], down["status"]),
                         ("o", 1000, os.path.join(home, "up_load.txt"), "c"))
        self.assertEqual((aborted["direction"], aborted["file"], aborted["status"]),
                         ("o", os.path.join(home, "big.bin"), "i"))
        self.assertLess(aborted["bytes"], BIG)
        for line in (up, down, aborted):
            self.assertEqual((line["host"], line["type"], line["action"], line["access"],
                              line["user"], line["service"], line["method"], line["user_id"]),
                             ("127.0.0.1", "b", "_", "r", "alice", "ftp", "0", "*"))
            self.assertGreaterEqual(line["seconds"], 1)
            self.assertLess(abs(time.mktime(line["time"]) - started), 60)

    def test_failed_logins_go_to_standard_error(self):
        with RawFtp(self.server.ftp_port) as client:
            client.reply()
            for user, password in (("mallory", "guess"), ("alice", "wrong")):
                client.cmd("USER " + user)
                self.assertEqual(client.cmd("PASS " + password), "530 Login incorrect.")
            # A control character never gets into a name: the line is refused, nothing logged.
            self.assertEqual(client.cmd("USER al\x01ce"),
                             "501 Control characters are not allowed in commands.")
            client.cmd("USER alice")
            self.assertEqual(client.cmd("PASS alice-pw"), "230 User alice logged in.")
        for shown in ("mallory", "alice"):
            self.assertIsNotNone(self.server.wait_for_stderr(
                r"^dualserv: FTP login failed for user '%s' from 127\.0\.0\.1$" % re.escape(shown)),
                self.server.stderr_lines)
        failures = [l for l in self.server.stderr_lines if "login failed" in l]
        self.assertEqual(len(failures), 2, failures)
        self.assertFalse(any("guess" in l or "wrong" in l for l in self.server.stderr_lines))
        with open(self.log) as f:
            self.assertEqual(f.read(), "", "logins are no transfers")


if __name__ == "__main__":
    unittest.main()
