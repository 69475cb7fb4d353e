"""Settings files that cannot be used: a clear message on stderr, then no accounts and the
default options; the program runs on."""

import os
import unittest

from harness import DualServ, hash_password
from rawftp import RawFtp

ACCOUNT = 'alice = "%s"\n' % hash_password("pw")


class BadSettingsTest(unittest.TestCase):
    def test_unusable_files_fall_back(self):
        cases = [
            # name, settings text (None: the --config file is missing), expected stderr part
            ("missing file", None, r"missing\.toml: cannot be read: No such file"),
            ("a folder, not a file", "folder", r"cannot be read: it is a folder"),
            ("broken TOML", "[ftp.accounts]\n" + ACCOUNT + "[ftp\n", r"dualserv\.toml:3:\d+: "),
            ("wrong type", "[ftp]\nmax_clients = \"ten\"\n[ftp.accounts]\n" + ACCOUNT,
             r"dualserv\.toml:2:15: ftp\.max_clients: expected an integer"),
            ("unknown option", "[ftp]\noptions = [\"CwdCheck\", \"NoSuchOption\"]\n"
             "[ftp.accounts]\n" + ACCOUNT,
             r"dualserv\.toml:2:24: ftp\.options: unknown option 'NoSuchOption'"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                server = DualServ(http=False)
                self.addCleanup(server.stop)
                if text is None:
                    server.args += ["--config", os.path.join(server.tmp, "missing.toml")]
                elif text == "folder":
                    os.remove(server.config)
                    os.mkdir(server.config)
                else:
                    with open(server.config, "w") as f:
                        f.write(text)
                server.start()
                self.assertIsNotNone(server.wait_for_stderr(expected), server.stderr_lines)
                self.assertIsNotNone(server.wait_for_stderr(
                    r"not used: no FTP accounts \(every FTP login is refused\), "
                    r"default options \(CwdCheck, CdupHome, HidePhysicalPath\)"), server.stderr_lines)
                with RawFtp(server.ftp_port) as client:
                    self.assertEqual(client.reply(), "220 FTP Server Ready.")
                    client.cmd("USER alice")
                    self.assertEqual(client.cmd("PASS pw"), "530 Login incorrect.")
                server.stop()

    def test_command_line_ports_override_the_file(self):
        with DualServ(http=False, ftp_settings={"port": 1}) as server:
            self.assertNotEqual(server.ftp_port, 1)
            self.assertFalse(any("settings" in line for line in server.stderr_lines),
                             server.stderr_lines)


if __name__ == "__main__":
    unittest.main()
