"""SIGHUP: the accounts are reread and the transfer log reopened while sessions and transfers go
on; a settings file with mistakes keeps the running settings."""

import hashlib
import os
import signal
import subprocess
import unittest

from harness import DUALSERV_BIN
from rawftp import RawFtp
from transfer_tools import (CLIENT_TIMEOUT, make_file, server_with_transfer_log, sha256_of,
                            start_passive_retr)

SIZE = 32 << 20  # more than the sockets buffer, so the server is still sending


def login(port, user, password):
    with RawFtp(port) as client:
        client.reply()
        client.cmd("USER " + user)
        return client.cmd("PASS " + password)


class ReloadTest(unittest.TestCase):
    def setUp(self):
        self.server, self.log = server_with_transfer_log(self, {"alice": "alice-pw"})

    def reload(self, expected):
        """Sends SIGHUP and waits for the stderr line that ends the reload."""
        before = len(self.server.stderr_lines)
        self.server.proc.send_signal(signal.SIGHUP)
        self.assertIsNotNone(self.server.wait_for_stderr(expected), self.server.stderr_lines)
        self.assertIsNone(self.server.proc.poll(), "SIGHUP ended the program")
        return self.server.stderr_lines[before:]

    def test_new_account_logs_in_while_a_download_runs(self):
        port = self.server.ftp_port
        make_file(self.server.home("big.bin"), SIZE)
        with RawFtp(port) as client:
            data = start_passive_retr(client, "alice", "alice-pw", "big.bin")
            # The client reads nothing more until the new account is in.
            received = hashlib.sha256(data.recv(65536))
            self.assertEqual(login(port, "dave", "dave-pw"), "530 Login incorrect.")

            added = subprocess.run([DUALSERV_BIN, "passwd", "--config", self.server.config,
                                    "dave", "--home", "C:\\dave", "--read-only"],
                                   input="dave-pw\n", capture_output=True, text=True, timeout=30)
            self.assertEqual(added.returncode, 0, added.stderr)
            self.reload(r"settings reloaded from .* \(FTP accounts: 2\)")
            self.assertEqual(login(port, "dave", "dave-pw"), "230 User dave logged in.")
            self.assertEqual(login(port, "alice", "alice-pw"), "230 User alice logged in.")

            for chunk in iter(lambda: data.recv(1 << 20), b""):
                received.update(chunk)
            data.close()
            self.assertEqual(client.reply(), "226 File sent ok")
        self.assertEqual(received.hexdigest(), sha256_of(self.server.home("big.bin")))
        with open(self.log) as f:
            self.assertRegex(f.read(), r" %d [^ ]*big\.bin b _ o r alice ftp 0 \* c\n$" % SIZE)

    def test_settings_with_mistakes_keep_the_running_ones(self):
        port = self.server.ftp_port
        with open(self.server.config) as f:
            good = f.read()
        with open(self.server.config, "w") as f:
            f.write(good.replace("[ftp.accounts]", "[ftp.accounts]\nmallory = 3"))
        self.reload(r"not reloaded: the running settings stay")
        self.assertIsNotNone(self.server.wait_for_stderr(
            r"dualserv\.toml:\d+:\d+: ftp\.accounts\.mallory: expected"))
        self.assertEqual(login(port, "alice", "alice-pw"), "230 User alice logged in.")

        os.remove(self.server.config)
        self.reload(r"dualserv\.toml: cannot be read: No such file")
        self.assertEqual(login(port, "alice", "alice-pw"), "230 User alice logged in.")

    def test_rotated_transfer_log_is_reopened(self):
        port = self.server.ftp_port
        with open(self.server.home("a.txt"), "w") as f:
            f.write("a")
        fetch = ["curl", "--silent", "--user", "alice:alice-pw",
                 "ftp://127.0.0.1:%d/a.txt" % port, "--output", os.devnull]
        subprocess.run(fetch, check=True, timeout=CLIENT_TIMEOUT)
        os.rename(self.log, self.log + ".1")
        self.reload(r"settings reloaded")
        subprocess.run(fetch, check=True, timeout=CLIENT_TIMEOUT)
        for path in (self.log + ".1", self.log):
            with open(path) as f:
                self.assertEqual(len(f.read().splitlines()), 1, path)


if __name__ == "__main__":
    unittest.main()
