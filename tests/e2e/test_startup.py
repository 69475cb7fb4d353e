"""Start-up and shutdown of the real program without a window."""

import os
import shutil
import signal
import socket
import subprocess
import unittest

from harness import DUALSERV_BIN, DualServ
from rawftp import RawFtp


class StartupTest(unittest.TestCase):
    def test_listening_line_and_greeting(self):
        with DualServ(http=False) as server:
            self.assertIn("FTP listening on 127.0.0.1:%d" % server.ftp_port, server.stderr_lines)
            self.assertNotEqual(server.ftp_port, 0)
            with RawFtp(server.ftp_port) as client:
                self.assertEqual(client.reply(), "220 FTP Server Ready.")

    def test_port_taken_is_reported_and_the_program_keeps_running(self):
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.1", 0))
            blocker.listen()
            taken = blocker.getsockname()[1]
            server = DualServ(http=False, extra_args=["--ftp-port", str(taken)])
            self.addCleanup(server.stop)
            server.start(wait_ready=False)
            self.assertIsNotNone(server.wait_for_stderr(
                r"^dualserv: FTP server not started on 127\.0\.0\.1:%d: .+" % taken),
                server.stderr_lines)
            self.assertIsNone(server.proc.poll(), "the program ended")
            server.proc.send_signal(signal.SIGTERM)
            self.assertEqual(server.proc.wait(10), 0)

    def test_termination_signals_end_it_in_order(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), DualServ(http=False) as server:
                with RawFtp(server.ftp_port) as client:
                    self.assertEqual(client.reply(), "220 FTP Server Ready.")
                    server.proc.send_signal(sig)
                    self.assertEqual(server.proc.wait(10), 0)
                    self.assertTrue(client.closed_by_server(), "session left open")

    def test_without_a_display_it_runs_headless_by_itself(self):
        server = DualServ(http=False)
        self.addCleanup(server.stop)
        server.args.remove("--headless")
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            server.env.pop(variable, None)
        server.start()
        self.assertIsNotNone(server.wait_for_stderr("no display .*running headless"))
        with RawFtp(server.ftp_port) as client:
            self.assertEqual(client.reply(), "220 FTP Server Ready.")

    def test_window_mode_serves_and_ends_in_order(self):
        """With a (virtual) display the engine runs on its own thread beside the window."""
        server = DualServ(http=False, env={"QT_QPA_PLATFORM": "offscreen"})
        self.addCleanup(server.stop)
        server.args.remove("--headless")
        server.start()
        with RawFtp(server.ftp_port) as client:
            self.assertEqual(client.reply(), "220 FTP Server Ready.")
            self.assertEqual(client.cmd("NOOP"), "200 Ok. Parameter was ''.")
            server.proc.send_signal(signal.SIGTERM)
            self.assertEqual(server.proc.wait(10), 0)
            self.assertTrue(client.closed_by_server(), "session left open")
        self.assertFalse(any("headless" in line for line in server.stderr_lines))

    def test_headless_loads_no_window_library(self):
        """Qt's pages would cost every headless server megabytes it never uses."""
        with DualServ(http=False) as server:
            with open("/proc/%d/maps" % server.proc.pid) as maps:
                mapped = maps.read()
            for library in ("libdualserv_window", "libQt6"):
                self.assertNotIn(library, mapped)

    def test_window_module_missing_is_named_and_nothing_starts(self):
        server = DualServ(http=False, env={"QT_QPA_PLATFORM": "offscreen"})
        self.addCleanup(server.stop)
        server.args.remove("--headless")
        # A copy of the program in a folder without the window module beside it.
        lonely = os.path.join(server.tmp, "bin")
        os.makedirs(lonely)
        server.args[0] = shutil.copy(DUALSERV_BIN, lonely)
        server.start(wait_ready=False)
        self.assertEqual(server.proc.wait(10), 1)
        self.assertIsNotNone(server.wait_for_stderr(
            r"^dualserv: cannot load the window module: .*/bin/libdualserv_window\.so: "),
            server.stderr_lines)
        self.assertFalse(any("listening" in line for line in server.stderr_lines))

    def test_help_names_every_option(self):
        out = subprocess.run([DUALSERV_BIN, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.returncode, 0)
        for option in ("--config", "--headless", "--ftp-port", "--http-port", "--http-folder",
                       "passwd"):
            self.assertIn(option, out.stdout)


if __name__ == "__main__":
    unittest.main()
