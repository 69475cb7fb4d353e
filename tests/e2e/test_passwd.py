"""`dualserv passwd` used as a newcomer would: add an account, log in, change it, delete it."""

import os
import pty
import select
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import DUALSERV_BIN, DualServ, toml_string
from rawftp import RawFtp


def passwd(config, *args, password_input=None):
    return subprocess.run([DUALSERV_BIN, "passwd", "--config", config, *args],
                          input=password_input, capture_output=True, text=True, timeout=30)


def login(server, user, password):
    with RawFtp(server.ftp_port) as client:
        client.reply()
        client.cmd("USER " + user)
        return client.cmd("PASS " + password)


class PasswdTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dualserv-passwd-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.makedirs(os.path.join(self.tmp, "C", "TEMP"))
        self.config = os.path.join(self.tmp, "dualserv.toml")
        with open(self.config, "w") as f:
            f.write('# my FTP server\n[ftp]\naddress = "127.0.0.1"\n\n'
                    '[ftp.drives]\nC = %s\n' % toml_string(os.path.join(self.tmp, "C")))

    def server(self):
        """A server on the settings file as it is when it starts (they are read once, at start)."""
        return DualServ(http=False, extra_args=["--config", self.config])

    def test_add_log_in_change_delete(self):
        config = self.config
        added = passwd(config, "alice", password_input="first secret\n")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o600)
        with open(config) as f:
            text = f.read()
        self.assertIn("# my FTP server", text)
        self.assertNotIn("first secret", text + added.stdout + added.stderr)
        self.assertRegex(text, r'alice = "\$y\$')

        with self.server() as server:
            self.assertEqual(login(server, "alice", "first secret"), "230 User alice logged in.")

        changed = passwd(config, "alice", password_input="second secret\n")
        self.assertEqual(changed.returncode, 0, changed.stderr)
        with self.server() as server:
            self.assertEqual(login(server, "alice", "first secret"), "530 Login incorrect.")
            self.assertEqual(login(server, "alice", "second secret"), "230 User alice logged in.")

        deleted = passwd(config, "--delete", "alice")
        self.assertEqual(deleted.returncode, 0, deleted.stderr)
        with self.server() as server:
            self.assertEqual(login(server, "alice", "second secret"), "530 Login incorrect.")

    def test_refusals_leave_the_file_unchanged(self):
        with open(self.config) as f:
            before = f.read()
        cases = [
            ("empty password", ["alice"], "\n", "empty password"),
            ("password with a blank around it", ["alice"], " pw\n", "begin or end with a blank"),
            ("no input at all", ["alice"], "", "No password"),
            ("delete an unknown account", ["--delete", "bob"], None, "no FTP account 'bob'"),
            ("name with blanks around", [" alice"], "pw\n", "user name"),
            ("home without a drive", ["alice", "--home", "/home/alice"], "pw\n",
             "'/home/alice' is no drive-letter folder"),
            ("read-only and read-write", ["alice", "--read-only", "--read-write"], "pw\n",
             "excludes"),
        ]
        for name, args, stdin, message in cases:
            with self.subTest(name):
                result = passwd(self.config, *args, password_input=stdin)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                with open(self.config) as f:
                    self.assertEqual(f.read(), before)

    def test_terminal_asks_twice_without_echo(self):
        for name, answers, expect_ok in [("same twice", ["tty secret", "tty secret"], True),
                                         ("typing mistake", ["tty secret", "tty secreT"], False)]:
            with self.subTest(name):
                code, output = self.run_on_terminal(self.config, answers)
                self.assertEqual(code == 0, expect_ok, output)
                self.assertNotIn("tty secre", output)
                self.assertEqual(output.count("password:"), 2, output)
        with self.server() as server:
            self.assertEqual(login(server, "carol", "tty secret"), "230 User carol logged in.")

    def run_on_terminal(self, config, answers):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(DUALSERV_BIN, [DUALSERV_BIN, "passwd", "--config", config, "carol"])
        output = b""
        deadline = time.monotonic() + 30
        pending = list(answers)
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 1024)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
            if pending and output.count(b"password:") > len(answers) - len(pending):
                os.write(fd, pending.pop(0).encode() + b"\n")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), output.decode("utf-8", "replace")


if __name__ == "__main__":
    unittest.main()
