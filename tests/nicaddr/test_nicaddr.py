"""The real nicaddr program on this machine: its lines against /sys/class/net, and its key wait on
a pseudo-terminal that the test holds the other end of."""

import fcntl
import os
import pty
import select
import signal
import subprocess
import tempfile
import termios
import time
import unittest

NICADDR_BIN = os.environ.get("NICADDR_BIN", "nicaddr")
NET_CLASS = "/sys/class/net"
TIMEOUT = 10.0


def read_attribute(interface, name):
    with open(os.path.join(NET_CLASS, interface, name)) as f:
        return f.read().strip()


def expected_lines():
    """Every interface with a six-byte hardware address, in index order, but the first."""
    found = []
    for interface in os.listdir(NET_CLASS):
        if not os.path.isdir(os.path.join(NET_CLASS, interface)):
            continue
        if read_attribute(interface, "addr_len") != "6":
            continue
        address = read_attribute(interface, "address")
        found.append((int(read_attribute(interface, "ifindex")), address))
    found.sort()
    return ["MAC Address: " + address.upper().replace(":", "-") for _, address in found[1:]]


class OnTerminal:
    """nicaddr started in a session of its own whose controlling terminal is a fresh
    pseudo-terminal. Standard input is /dev/null, so a key can only come from the terminal."""

    def __init__(self, stdout_path=None):
        self.master, self.slave = pty.openpty()
        self.output = b""
        stdout = open(stdout_path, "wb") if stdout_path else self.slave
        try:
            self.proc = subprocess.Popen(
                [NICADDR_BIN], stdin=subprocess.DEVNULL, stdout=stdout, stderr=self.slave,
                start_new_session=True,
                # stderr is the terminal: make it the new session's controlling terminal.
                preexec_fn=lambda: fcntl.ioctl(2, termios.TIOCSCTTY, 0))
        finally:
            if stdout_path:
                stdout.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=TIMEOUT)
        os.close(self.master)
        os.close(self.slave)

    def local_modes(self):
        return termios.tcgetattr(self.master)[3]

    def wait_for_key_wait(self):
        """Returns once nicaddr has switched the terminal to key-at-a-time without echo."""
        deadline = time.monotonic() + TIMEOUT
        while self.local_modes() & (termios.ECHO | termios.ICANON):
            self.drain(0.05)
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("nicaddr never waited for a key; it printed %r" % self.output)
        self.drain(0.1)

    def drain(self, seconds):
        while select.select([self.master], [], [], seconds)[0]:
            self.output += os.read(self.master, 4096)
            seconds = 0

    def lines(self):
        return self.output.decode().replace("\r\n", "\n").splitlines()


class KeyWaitOnTerminal(unittest.TestCase):

    def start(self, stdout_path=None):
        terminal = OnTerminal(stdout_path)
        self.addCleanup(terminal.close)
        terminal.wait_for_key_wait()
        self.assertIsNone(terminal.proc.poll(), "nicaddr ended before a key was sent")
        return terminal

    def assert_mode_restored(self, terminal):
        self.assertEqual(terminal.local_modes() & (termios.ECHO | termios.ICANON),
                         termios.ECHO | termios.ICANON)

    def test_prints_the_machines_addresses_then_one_key_ends_it(self):
        terminal = self.start()
        self.assertEqual(terminal.lines(), expected_lines())
        # An arrow key: three bytes that must go together, not leave "[A" for the shell.
        os.write(terminal.master, b"\x1b[A")
        self.assertEqual(terminal.proc.wait(timeout=TIMEOUT), 0)
        terminal.drain(0.1)
        self.assertNotIn(b"[A", terminal.output, "the key was echoed")
        unread = fcntl.ioctl(terminal.slave, termios.FIONREAD, b"\0\0\0\0")
        self.assertEqual(int.from_bytes(unread, "little"), 0, "part of the key was left unread")
        self.assert_mode_restored(terminal)

    def test_redirected_output_goes_to_the_file_and_the_key_still_comes_from_the_terminal(self):
        with tempfile.TemporaryDirectory(prefix="nicaddr-") as folder:
            path = os.path.join(folder, "out.txt")
            terminal = self.start(stdout_path=path)
            with open(path) as f:
                self.assertEqual(f.read().splitlines(), expected_lines())
            self.assertEqual(terminal.lines(), [])
            os.write(terminal.master, b"\r")
            self.assertEqual(terminal.proc.wait(timeout=TIMEOUT), 0)
            self.assert_mode_restored(terminal)

    def test_ctrl_c_during_the_wait_puts_the_terminal_back(self):
        terminal = self.start()
        os.write(terminal.master, b"\x03")
        self.assertEqual(terminal.proc.wait(timeout=TIMEOUT), -signal.SIGINT)
        self.assert_mode_restored(terminal)


class WithoutTerminal(unittest.TestCase):

    def run_detached(self, stdout):
        # A new session has no controlling terminal, whatever terminal runs the tests.
        return subprocess.run([NICADDR_BIN], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, start_new_session=True, timeout=TIMEOUT)

    def test_prints_the_addresses_and_ends_without_waiting(self):
        done = self.run_detached(subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(), expected_lines())

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_output_that_cannot_be_written_is_an_error(self):
        with open("/dev/full", "wb") as full:
            done = self.run_detached(full)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"cannot write", done.stderr)


if __name__ == "__main__":
    unittest.main()
