#!/usr/bin/env python3
"""Transfers: dualserv against vsftpd, side by side on loopback, in one interleaved run.

Both servers serve the same folder. Each round measures, on one server after the other:
passive RETR and STOR of a 1 GiB file (MB/s and the server's CPU seconds per GiB, the median of
three transfers each, curl as the client; CPU time from a cpuacct control group where there is
one, else from clock ticks), the same CPU figure for three transfers paced to 1 GiB/s (CPU per
GiB grows with the rate on loopback, so only paced figures compare the servers' own costs),
2000 passive RETRs of a 4 KiB file over one session (files per second), and the server's memory
with 300 idle logged-in sessions (PSS summed over all its processes). The medians of the rounds
are printed with the ratios dualserv/vsftpd.

Needs root (it adds and removes a local user for vsftpd), curl and the vsftpd package. Usage:
    sudo python3 bench/transfer/run.py [--dualserv build/release/app/dualserv] [--rounds 4]
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import free_port, md5crypt, start_dualserv as start_dualserv_with  # noqa: E402

USER = "dsxfer"
PASSWORD = "bench-password"
GIB = 1 << 30
SMALL_SIZE = 4096
SMALL_COUNT = 2000
IDLE_SESSIONS = 300
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# On loopback the two ends of a connection share the TCP work, and the faster a transfer runs
# the more of it lands on the sender: CPU per GiB is only comparable at one rate. The paced
# transfers hold both servers to this rate (curl --limit-rate).
PACE = "1G"



class Control:
    """A raw control connection, logged in."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.pending = b""
        self.reply()
        self.cmd("USER " + USER)
        if not self.cmd("PASS " + PASSWORD).startswith("230"):
            raise RuntimeError("login refused")

    def reply(self):
        while True:
            while b"\r\n" not in self.pending:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise ConnectionError("closed")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\r\n", 1)
            if line[3:4] == b" ":
                return line.decode("latin-1")

    def cmd(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()

    def close(self):
        self.sock.close()


def pasv_port(reply):
    numbers = reply[reply.index("(") + 1:reply.index(")")].split(",")
    return int(numbers[4]) * 256 + int(numbers[5])


def process_tree(root):
    """The root process and every live descendant."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo += children.get(pid, [])
    return tree


def cpu_by_process(root):
    """CPU seconds of the server's live processes, by process id."""
    seconds = {}
    for pid in process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            seconds[pid] = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        except OSError:
            pass
    return seconds


class CpuMeter(threading.Thread):
    """Samples the server's processes while a transfer runs, so that the CPU time of session
    processes that end with the transfer (forking servers) is counted too."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.start_seconds = cpu_by_process(root)
        self.last_seconds = dict(self.start_seconds)
        self.running = True

    def run(self):
        while self.running:
            self.last_seconds.update(cpu_by_process(self.root))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.join()
        self.last_seconds.update(cpu_by_process(self.root))
        return sum(seconds - self.start_seconds.get(pid, 0.0)
                   for pid, seconds in self.last_seconds.items())


class CpuAccount:
    """The CPU time of a server and of every process it forks, ended ones included, counted in
    nanoseconds by a cpuacct control group of its own. Clock ticks (10 ms) are too coarse for a
    transfer that costs a tenth of a second."""

    ROOT = "/sys/fs/cgroup/cpuacct"

    def __init__(self, name, pid):
        self.path = os.path.join(self.ROOT, "dualserv-bench-%s-%d" % (name, pid))
        os.makedirs(self.path, exist_ok=True)
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(pid))

    @classmethod
    def available(cls):
        return os.access(os.path.join(cls.ROOT, "cgroup.procs"), os.W_OK)

    def seconds(self):
        with open(os.path.join(self.path, "cpuacct.usage")) as f:
            return int(f.read()) / 1e9

    def remove(self):
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            left = f.read().split()
        for pid in left:
            try:
                with open(os.path.join(self.ROOT, "cgroup.procs"), "w") as f:
                    f.write(pid)
            except OSError:
                pass
        os.rmdir(self.path)


def pss_kib(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def curl(port, remote, upload=None, pace=None):
    args = ["curl", "--silent", "--show-error", "--user", USER + ":" + PASSWORD]
    if pace:
        args += ["--limit-rate", pace]
    url = "ftp://127.0.0.1:%d/%s" % (port, remote)
    args += ["--upload-file", upload, url] if upload else [url, "--output", "/dev/null"]
    subprocess.run(args, check=True, timeout=600)


def big_transfers(server, home, remote, upload=None, pace=None, times=3):
    """Median MB/s and median CPU seconds per GiB of a few 1 GiB transfers: one alone swings by
    a fifth with where the scheduler puts the two ends of the connection."""
    results = []
    for _ in range(times):
        results.append(big_transfer(server, remote, upload, pace))
        if upload:
            os.remove(os.path.join(home, remote))
    return (statistics.median(rate for rate, _ in results),
            statistics.median(cpu for _, cpu in results))


def big_transfer(server, remote, upload=None, pace=None):
    """MB/s and CPU seconds per GiB of one 1 GiB transfer."""
    # Writes back what earlier uploads left dirty, so that no transfer shares the machine with
    # the write-back of another one's gigabyte.
    os.sync()
    if server.account:
        before = server.account.seconds()
        start = time.monotonic()
        curl(server.port, remote, upload, pace)
        elapsed = time.monotonic() - start
        time.sleep(0.2)  # a forking server's session process ends after the transfer
        return GIB / elapsed / 1e6, server.account.seconds() - before
    meter = CpuMeter(server.pid)
    meter.start()
    start = time.monotonic()
    curl(server.port, remote, upload, pace)
    elapsed = time.monotonic() - start
    return GIB / elapsed / 1e6, meter.stop()


def small_retrs(server):
    control = Control(server.port)
    control.cmd("TYPE I")
    start = time.monotonic()
    for _ in range(SMALL_COUNT):
        port = pasv_port(control.cmd("PASV"))
        with socket.create_connection(("127.0.0.1", port), timeout=60) as data:
            if not control.cmd("RETR small.bin").startswith("150"):
                raise RuntimeError("RETR refused")
            received = 0
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += len(chunk)
        if not control.reply().startswith("226") or received != SMALL_SIZE:
            raise RuntimeError("small RETR failed")
    rate = SMALL_COUNT / (time.monotonic() - start)
    control.close()
    return rate


def idle_memory(server):
    sessions = [Control(server.port) for _ in range(IDLE_SESSIONS)]
    time.sleep(0.5)
    memory = pss_kib(server.pid)
    for session in sessions:
        session.close()
    time.sleep(0.5)
    return memory


class Server:
    def __init__(self, name, proc, port):
        self.name, self.proc, self.port, self.pid = name, proc, port, proc.pid
        self.account = CpuAccount(name, proc.pid) if CpuAccount.available() else None


def start_vsftpd(tmp, home):
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    port = free_port()
    config = os.path.join(tmp, "vsftpd.conf")
    with open(config, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
            "pam_service_name=vsftpd", "seccomp_sandbox=NO", "xferlog_enable=NO",
            "max_clients=0", "max_per_ip=0", "delay_failed_login=0", "delay_successful_login=0",
            "secure_chroot_dir=/var/run/vsftpd/empty", "local_root=" + home, ""]))
    proc = subprocess.Popen(["vsftpd", config], stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            Control(port).close()
            return Server("vsftpd", proc, port)
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("vsftpd did not start")


def start_dualserv(binary, tmp, drive, hashed):
    # No connection limits, as vsftpd is set up: the clients all come from one address.
    settings = ('[ftp]\naddress = "127.0.0.1"\nmax_clients = 0\nmax_per_ip = 0\n'
                '[ftp.drives]\nC = "%s"\n[ftp.accounts]\n'
                '%s = "%s"\n' % (drive, USER, hashed))
    return Server("dualserv", *start_dualserv_with(binary, tmp, settings))


def make_file(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for offset in range(0, size, len(block)):
            f.write(block[:size - offset])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--dualserv", default=os.path.join(root, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=4)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a temporary local user for vsftpd")

    tmp = tempfile.mkdtemp(prefix="dualserv-bench-transfer-")
    os.chmod(tmp, 0o755)
    drive = os.path.join(tmp, "C")
    home = os.path.join(drive, "TEMP")  # C:\TEMP\ for dualserv, the home for vsftpd
    os.makedirs(home)
    os.chmod(drive, 0o755)
    hashed = md5crypt(PASSWORD)
    subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/bash", "-p", hashed, USER],
                   check=True)
    shutil.chown(home, USER)
    servers = []
    try:
        make_file(os.path.join(home, "big.bin"), GIB)
        make_file(os.path.join(home, "small.bin"), SMALL_SIZE)
        for name in ("big.bin", "small.bin"):
            shutil.chown(os.path.join(home, name), USER)
        upload = os.path.join(tmp, "upload.bin")
        make_file(upload, GIB)
        servers = [start_dualserv(args.dualserv, tmp, drive, hashed), start_vsftpd(tmp, home)]
        results = {server.name: {} for server in servers}

        def record(server, key, value):
            results[server.name].setdefault(key, []).append(value)

        for round_number in range(args.rounds):
            # Each server goes first in every other round, so neither always meets the
            # machine as the other one left it.
            for server in servers if round_number % 2 == 0 else servers[::-1]:
                for kind, remote, source in (("RETR", "big.bin", None),
                                             ("STOR", "up-%s.bin" % server.name, upload)):
                    rate, cpu = big_transfers(server, home, remote, source)
                    record(server, kind + " 1 GiB MB/s", rate)
                    record(server, kind + " CPU s/GiB", cpu)
                    _, cpu = big_transfers(server, home, remote, source, pace=PACE)
                    record(server, kind + " CPU s/GiB paced", cpu)
                record(server, "4 KiB RETRs/s", small_retrs(server))
                record(server, "300 idle PSS MiB", idle_memory(server) / 1024)
            print("round %d done" % (round_number + 1), flush=True)
        print("%-20s %12s %12s %8s" % ("median", "dualserv", "vsftpd", "ratio"))
        for key in results["dualserv"]:
            d = statistics.median(results["dualserv"][key])
            v = statistics.median(results["vsftpd"][key])
            print("%-20s %12.2f %12.2f %8.2f" % (key, d, v, d / v if v else float("inf")))
    finally:
        for server in servers:
            server.proc.terminate()
            server.proc.wait(10)
            if server.account:
                server.account.remove()
        subprocess.run(["userdel", USER], check=False)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
