"""The FTP listener when the program runs out of descriptors: with `ulimit -n 256` and 400
clients connected, accepting fails with EMFILE. The listener must pause instead of retrying in a
busy loop (which burns a whole processor and starves every session), say so once, and serve new
clients again by itself once the connections are gone."""

import os
import re
import resource
import socket
import sys
import time
import unittest

from harness import DualServ
from rawftp import RawFtp

USER = "alice"
PASSWORD = "descriptor-secret"
DESCRIPTOR_LIMIT = 256
CLIENTS = 400
WINDOW = 3.0  # seconds of CPU time measured while the descriptors are exhausted
MAX_CPU = 0.5  # a spinning engine thread uses about the whole window
RECOVERY_TIMEOUT = 10.0
SHORTAGE_LINE = r"^dualserv: FTP connections wait: Too many open files"


def limit_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT))


def cpu_seconds(pid):
    """User and system CPU time of the process so far, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def try_login(port):
    try:
        with RawFtp(port) as ftp:
            ftp.sock.settimeout(2)
            return ftp.login(USER, PASSWORD) == "230 User alice logged in."
    except OSError:
        return False


class DescriptorExhaustionTest(unittest.TestCase):
    def test_listener_pauses_and_recovers(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < CLIENTS + 64:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, CLIENTS + 256), hard))
        # No connection limits: the crowd must reach the descriptor limit, not be turned away.
        server = DualServ(accounts={USER: PASSWORD}, http=False, preexec_fn=limit_descriptors,
                          ftp_settings={"max_clients": 0, "max_per_ip": 0})
        self.addCleanup(server.stop)
        server.start()
        if server.sanitized():
            self.skipTest("a sanitizer build cannot run out of descriptors; the plain "
                          "build tests it")
        clients = []
        self.addCleanup(lambda: [c.close() for c in clients])
        for _ in range(CLIENTS):
            clients.append(socket.create_connection(("127.0.0.1", server.ftp_port), timeout=10))
        self.assertIsNotNone(server.wait_for_stderr(SHORTAGE_LINE), "\n".join(server.stderr_lines))

        before = cpu_seconds(server.proc.pid)
        time.sleep(WINDOW)
        used = cpu_seconds(server.proc.pid) - before
        print("CPU time over %.1f s with descriptors exhausted: %.2f s" % (WINDOW, used),
              file=sys.stderr)
        self.assertLess(used, MAX_CPU)

        for client in clients:
            client.close()
        clients.clear()
        closed = time.monotonic()
        while not try_login(server.ftp_port):
            self.assertLess(time.monotonic() - closed, RECOVERY_TIMEOUT, "no login after the close")
            time.sleep(0.1)
        print("logged in %.2f s after the clients closed" % (time.monotonic() - closed),
              file=sys.stderr)
        # Once per shortage, not once per failed accept.
        shortage = [l for l in server.stderr_lines if re.search(SHORTAGE_LINE, l)]
        self.assertEqual(len(shortage), 1, shortage)


if __name__ == "__main__":
    unittest.main()
