"""MD5 digests of the real program against Python's hashlib, on the engine thread and on the
worker thread (md5_use_thread_file_size), with a client that leaves mid-digest."""

import hashlib
import os
import time
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import BLOCK, make_file

USER = "digester"
PASSWORD = "md5-secret"
GIB = 1 << 30


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(BLOCK), b""):
            digest.update(chunk)
    return digest.hexdigest().upper()


def thread_cpu_ticks(pid):
    """CPU time (user + system clock ticks) of every thread of the process, by thread id."""
    ticks = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except FileNotFoundError:
            continue  # the thread ended meanwhile
        ticks[tid] = int(fields[11]) + int(fields[12])
    return ticks


def busy_threads(pid, interval=0.3):
    """Ids of the threads that used CPU time during the interval."""
    before = thread_cpu_ticks(pid)
    time.sleep(interval)
    after = thread_cpu_ticks(pid)
    return {tid for tid, ticks in after.items() if ticks > before.get(tid, 0)}


class Md5Base(unittest.TestCase):
    SETTINGS = {}

    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False, ftp_settings=cls.SETTINGS)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def raw(self):
        client = RawFtp(self.server.ftp_port)
        self.addCleanup(client.close)
        client.reply()
        client.cmd("USER " + USER)
        self.assertEqual(client.cmd("PASS " + PASSWORD), "230 User digester logged in.")
        return client

    def make(self, name, size):
        path = self.server.home(name)
        make_file(path, size, seed=size)
        self.addCleanup(os.remove, path)
        return path


class Md5OnTheEngineThread(Md5Base):
    def test_digests_match_hashlib_around_block_sizes(self):
        client = self.raw()
        for size in (0, 1, 102_400, 102_401):
            with self.subTest(size=size):
                path = self.make("f%d.bin" % size, size)
                self.assertEqual(client.cmd("MD5 f%d.bin" % size),
                                 '251 "f%d.bin" %s' % (size, md5_of(path)))

    def test_one_gib(self):
        path = self.make("gib.bin", GIB)
        client = self.raw()
        client.sock.settimeout(120)
        self.assertEqual(client.cmd("MD5 /gib.bin"), '251 "/gib.bin" %s' % md5_of(path))

    def test_missing_and_directory(self):
        os.makedirs(self.server.home("dir"), exist_ok=True)
        client = self.raw()
        self.assertEqual(client.cmd("MD5 dir"), "550 'dir': no such file.")
        self.assertEqual(client.cmd("MD5 Nope.txt"), "550 'Nope.txt': no such file.")


class Md5OnTheWorker(Md5Base):
    SETTINGS = {"md5_use_thread_file_size": 1000}

    def test_delegated_reply_follows_later_commands(self):
        small = self.make("small", 999)
        large = self.make("large", 1000)
        client = self.raw()
        # One segment: the later lines are answered before the worker's completion can run.
        client.sock.sendall(b"MD5 large\r\nMD5 small\r\nMD5 large\r\nNOOP x\r\n")
        self.assertEqual(client.reply(), '251 "small" %s' % md5_of(small))
        self.assertEqual(client.reply(), "550 MD5 SUM failed : 'large'.")
        self.assertEqual(client.reply(), "200 Ok. Parameter was 'x'.")
        self.assertEqual(client.reply(), '251 "large" %s' % md5_of(large))

    def test_client_leaving_mid_digest_gets_nothing_and_the_worker_ends(self):
        path = self.server.home("sparse.bin")
        with open(path, "wb") as f:
            f.truncate(256 * GIB)  # sparse: minutes to digest in full
        self.addCleanup(os.remove, path)
        pid = self.server.proc.pid
        leaving = self.raw()
        leaving.send("MD5 sparse.bin")
        self.assertEqual(leaving.cmd("NOOP"), "200 Ok. Parameter was ''.")
        # The digest keeps one worker thread busy; worker threads are reused, so the thread
        # itself may stay, but its work must stop.
        workers = busy_threads(pid)
        self.assertTrue(workers, "no thread is digesting")
        leaving.close()
        # Others are served meanwhile, and the worker stops within a block.
        other = self.raw()
        for _ in range(50):
            self.assertEqual(other.cmd("NOOP"), "200 Ok. Parameter was ''.")
            if not workers & busy_threads(pid, 0.1):
                break
        self.assertFalse(workers & busy_threads(pid), "the digest goes on after its client left")

if __name__ == "__main__":
    unittest.main()
