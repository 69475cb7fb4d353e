#!/usr/bin/env python3
"""Listings: dualserv's LIST and MLSD against vsftpd's LIST of the same directory of 20,000 files,
side by side on loopback, in one interleaved run.

Each round times, on each server in turn, one passive listing of the directory from the command
to the final 226 reply (the whole listing read). vsftpd has no MLSD, so dualserv's MLSD is set
against vsftpd's LIST too. The medians are printed with the ratios dualserv/vsftpd (lower is
faster). The servers and the vsftpd user are those of the transfer benchmark.

Needs root (a temporary local user for vsftpd) and the vsftpd package. Usage:
    sudo python3 bench/listing/run.py [--dualserv build/release/app/dualserv] [--rounds 15]
"""

import argparse
import importlib.util
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FILES = 20_000
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

_found = importlib.util.spec_from_file_location("transfer_bench",
                                               os.path.join(ROOT, "bench/transfer/run.py"))
transfer = importlib.util.module_from_spec(_found)
_found.loader.exec_module(transfer)


def timed_listing(server, command):
    """Seconds from the listing command to its 226 reply, and the bytes listed."""
    control = transfer.login(server.port)
    try:
        if not control.cmd("CWD list").startswith("250"):
            raise RuntimeError("CWD refused by " + server.name)
        control.cmd("TYPE A")
        data = socket.create_connection(
            ("127.0.0.1", transfer.pasv_port(control.cmd("PASV"))), timeout=60)
        start = time.perf_counter()
        control.sock.sendall(command.encode() + b"\r\n")
        size = 0
        while True:
            chunk = data.recv(1 << 16)
            if not chunk:
                break
            size += len(chunk)
        data.close()
        opening, final = control.reply(), control.reply()
        elapsed = time.perf_counter() - start
        if not opening.startswith("150") or not final.startswith("226"):
            raise RuntimeError("%s %s: %s / %s" % (server.name, command, opening, final))
        return elapsed, size
    finally:
        control.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dualserv", default=os.path.join(ROOT, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a temporary local user for vsftpd")

    tmp = tempfile.mkdtemp(prefix="dualserv-bench-listing-")
    os.chmod(tmp, 0o755)
    drive = os.path.join(tmp, "C")
    home = os.path.join(drive, "TEMP")
    listed = os.path.join(home, "list")
    os.makedirs(listed)
    os.chmod(drive, 0o755)
    for number in range(FILES):
        with open(os.path.join(listed, "file-%05d.dat" % number), "wb") as f:
            f.write(b"x" * (number % 4096))
    hashed = transfer.md5crypt(transfer.PASSWORD)
    subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/bash", "-p", hashed, transfer.USER],
                   check=True)
    servers = []
    try:
        servers = [transfer.start_dualserv(args.dualserv, tmp, drive, hashed),
                   transfer.start_vsftpd(tmp, home)]
        dualserv, vsftpd = servers
        cases = [("LIST", dualserv, "LIST"), ("MLSD", dualserv, "MLSD"),
                 ("LIST", vsftpd, "LIST")]
        times = {(name, server.name): [] for name, server, _ in cases}
        sizes = {}
        for _ in range(args.rounds):
            for name, server, command in cases:
                elapsed, size = timed_listing(server, command)
                times[(name, server.name)].append(elapsed)
                sizes[(name, server.name)] = size
        reference = statistics.median(times[("LIST", "vsftpd")])
        print("%-16s %12s %10s %8s" % ("median of %d" % args.rounds, "seconds", "bytes",
                                      "ratio"))
        for key, values in times.items():
            median = statistics.median(values)
            print("%-16s %12.4f %10d %8.2f" % ("%s %s" % (key[1], key[0]), median, sizes[key],
                                              median / reference))
    finally:
        for server in servers:
            server.stop()
        subprocess.run(["userdel", transfer.USER], check=False)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
