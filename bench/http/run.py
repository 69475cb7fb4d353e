#!/usr/bin/env python3
"""HTTP benchmark: dualserv against nginx, side by side on loopback, in one interleaved run.

Both servers serve the same folder. Each round measures, for each server in turn:
  - requests per second for a 1 KiB file with "Connection: close" (wrk -t2 -c32);
  - the same while 200 slow clients hold connections open and dribble their request lines;
  - the download rate of a 1 GiB file (curl; the median of three transfers);
  - requests per second for the 1 KiB file over 32 kept connections (wrk -t2 -c32);
  - requests per second for 64 KiB at random offsets of the 1 GiB file, each a byte range, over
    32 kept connections (wrk -t2 -c32 -s ranges.lua).
The order of the servers alternates between rounds so that both see the same machine load. The
medians of the rounds and the ratios dualserv/nginx are printed at the end.

Needs the nginx and wrk packages; run as root (nginx's workers then read the folder as nobody).
Usage: sudo python3 bench/http/run.py [--dualserv build/release/app/dualserv] [--rounds 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (download_rate, free_port, start_dualserv as start_dualserv_with,  # noqa: E402
                    start_nginx, wrk_rate)

HERE = os.path.dirname(os.path.abspath(__file__))
SLOW_CLIENTS = 200
WRK_KEEP = ["-t2", "-c32"]
RANGES_SCRIPT = os.path.join(HERE, "ranges.lua")
SMALL_SIZE = 1024
BIG_SIZE = 1 << 30




def make_folder(tmp):
    """The served folder: a 1 KiB file and a 1 GiB file (sparse, so that it costs no disk)."""
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    with open(os.path.join(www, "file1k"), "wb") as f:
        f.write(bytes(range(256)) * (SMALL_SIZE // 256))
    with open(os.path.join(www, "file1g"), "wb") as f:
        f.truncate(BIG_SIZE)
    for path in (tmp, www):
        os.chmod(path, 0o755)
    return www


def start_dualserv(binary, tmp, www):
    drive = os.path.join(tmp, "C")
    os.makedirs(os.path.join(drive, "TEMP"))
    settings = ('[ftp]\naddress = "127.0.0.1"\n[ftp.drives]\nC = "%s"\n'
                '[http]\naddress = "127.0.0.1"\n' % drive)
    with open(os.path.join(tmp, "dualserv-access.log"), "wb") as log:
        return start_dualserv_with(binary, tmp, settings, "HTTP", ["--http-folder", www], log)


def url(port, document):
    return "http://127.0.0.1:%d%s" % (port, document)


def slow_wrk_rate(port, seconds):
    slow = subprocess.Popen([sys.executable, os.path.join(HERE, "slow_clients.py"), str(port),
                             str(SLOW_CLIENTS)], stdout=subprocess.PIPE, text=True)
    try:
        if slow.stdout.readline().strip() != "ready":
            raise RuntimeError("the slow clients did not connect")
        return wrk_rate(url(port, "/file1k"), seconds)
    finally:
        slow.terminate()
        slow.wait(10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(HERE))
    parser.add_argument("--dualserv", default=os.path.join(root, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=5, help="length of one wrk run")
    args = parser.parse_args()
    for tool in ("nginx", "wrk", "curl"):
        if not shutil.which(tool):
            sys.exit("%s is missing: sudo bash scripts/setup.sh installs it" % tool)

    tmp = tempfile.mkdtemp(prefix="dualserv-bench-http-")
    servers = []
    try:
        www = make_folder(tmp)
        nginx_port = free_port()
        servers.append(start_nginx(tmp, www, nginx_port))
        dualserv, dualserv_port = start_dualserv(args.dualserv, tmp, www)
        servers.append(dualserv)
        ports = {"dualserv": dualserv_port, "nginx": nginx_port}
        for port in ports.values():  # warm-up: page cache, connection threads, worker start
            wrk_rate(url(port, "/file1k"), 1)
            download_rate(url(port, "/file1g"), BIG_SIZE)
        kinds = ("closed", "slow", "MB/s", "kept", "ranges")
        figures = {(name, kind): [] for name in ports for kind in kinds}
        for round_number in range(args.rounds):
            order = list(ports) if round_number % 2 == 0 else list(reversed(ports))
            for name in order:
                port = ports[name]
                small, big = url(port, "/file1k"), url(port, "/file1g")
                figures[name, "closed"].append(wrk_rate(small, args.seconds))
                figures[name, "slow"].append(slow_wrk_rate(port, args.seconds))
                figures[name, "MB/s"].append(download_rate(big, BIG_SIZE))
                figures[name, "kept"].append(wrk_rate(small, args.seconds, WRK_KEEP))
                figures[name, "ranges"].append(
                    wrk_rate(big, args.seconds, [*WRK_KEEP, "-s", RANGES_SCRIPT]))
                print("round %d %-8s: %7.0f req/s, %7.0f req/s with %d slow clients, %6.0f MB/s, "
                      "%7.0f req/s kept, %7.0f ranges/s"
                      % (round_number + 1, name, figures[name, "closed"][-1],
                         figures[name, "slow"][-1], SLOW_CLIENTS, figures[name, "MB/s"][-1],
                         figures[name, "kept"][-1], figures[name, "ranges"][-1]),
                      flush=True)
        median = {key: statistics.median(values) for key, values in figures.items()}
        print()
        print("%-44s %10s %10s %8s" % ("median", "dualserv", "nginx", "ratio"))
        for kind, label in (("closed", "req/s, 1 KiB, Connection: close"),
                            ("slow", "req/s with %d slow clients" % SLOW_CLIENTS),
                            ("MB/s", "MB/s, 1 GiB download"),
                            ("kept", "req/s, 1 KiB, keep-alive"),
                            ("ranges", "req/s, 64 KiB ranges of 1 GiB, keep-alive")):
            d, n = median["dualserv", kind], median["nginx", kind]
            print("%-44s %10.0f %10.0f %8.2f" % (label, d, n, d / n))
        for name in ports:
            print("%s: rate with slow clients / without: %.2f"
                  % (name, median[name, "slow"] / median[name, "closed"]))
    finally:
        for proc in servers:
            proc.terminate()
            proc.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
