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
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (GIB, FtpControl, Server, curl_ftp, make_file,  # noqa: E402
                    make_shared_ftp_home, measured_transfers, pss_kib,
                    remove_shared_ftp_home, start_dualserv as start_dualserv_with,
                    start_vsftpd as start_vsftpd_with)

USER = "dsxfer"
PASSWORD = "bench-password"
SMALL_SIZE = 4096
SMALL_COUNT = 2000
IDLE_SESSIONS = 300
# On loopback the two ends of a connection share the TCP work, and the faster a transfer runs
# the more of it lands on the sender: CPU per GiB is only comparable at one rate. The paced
# transfers hold both servers to this rate (curl --limit-rate).
PACE = "1G"


def login(port):
    return FtpControl(port, USER, PASSWORD)


def pasv_port(reply):
    numbers = reply[reply.index("(") + 1:reply.index(")")].split(",")
    return int(numbers[4]) * 256 + int(numbers[5])


def big_transfers(server, home, remote, upload=None, pace=None):
    """Median MB/s and median CPU seconds per GiB of three 1 GiB transfers."""
    options = ["--limit-rate", pace] if pace else []

    def transfer():
        curl_ftp(server.port, USER, PASSWORD, remote, upload, options)

    def remove_upload():
        if upload:
            os.remove(os.path.join(home, remote))

    return measured_transfers(server.cpu, GIB, transfer, remove_upload)


def small_retrs(server):
    control = login(server.port)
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
    sessions = [login(server.port) for _ in range(IDLE_SESSIONS)]
    time.sleep(0.5)
    memory = pss_kib(server.pid)
    for session in sessions:
        session.close()
    time.sleep(0.5)
    return memory


def start_vsftpd(tmp, home):
    return Server("vsftpd", *start_vsftpd_with(tmp, home))


def start_dualserv(binary, tmp, drive, hashed):
    # No connection limits, as vsftpd is set up: the clients all come from one address.
    settings = ('[ftp]\naddress = "127.0.0.1"\nmax_clients = 0\nmax_per_ip = 0\n'
                '[ftp.drives]\nC = "%s"\n[ftp.accounts]\n'
                '%s = "%s"\n' % (drive, USER, hashed))
    return Server("dualserv", *start_dualserv_with(binary, tmp, settings))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--dualserv", default=os.path.join(root, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=4)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a temporary local user for vsftpd")

    tmp, drive, home, hashed = make_shared_ftp_home("dualserv-bench-transfer-", USER, PASSWORD)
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
            server.stop()
        remove_shared_ftp_home(tmp, USER)


if __name__ == "__main__":
    main()
