#!/usr/bin/env python3
"""Soak: dualserv under a crowd of idle, slow and hostile clients while real work goes on.

For --seconds (default 600), arriving over the first 20 s: 2,000 logged-in FTP sessions that
never send a command, 2,000 HTTP clients that send their request one byte a second, 200 clients
guessing passwords, and 40 clients uploading and downloading files of their own (paced, checked
byte for byte).
Every second a probe times a fresh FTP login and a GET. The server's memory, descriptors and
threads are sampled throughout; when the clients stop, the descriptors and threads must return
to their counts before the crowd came.

The server runs with its default limits and timeouts but for `max_clients` and the HTTP
`max_connections`, raised above the crowd: the crowd is meant to be served, not refused.
Clients come from many loopback addresses (127.N.x.y), a few per address, as from separate
hosts. Prints the figures and whether each target held; exits 1 if one did not.

Usage: python3 bench/soak/run.py [--dualserv build/release/app/dualserv] [--seconds 600]
"""

import argparse
import asyncio
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import md5crypt  # noqa: E402

import clients  # noqa: E402

IDLE_FTP, SLOW_HTTP, GUESSERS, TRANSFERS = 2000, 2000, 200, 40
TRANSFER_SIZE, TRANSFER_RATE = 4 << 20, 1 << 20  # bytes; bytes per second per client
LOGIN_TARGET, GET_TARGET = 1.0, 0.100  # seconds, the slowest probe allowed
RAMP_SECONDS = 20


class ResourceSampler(threading.Thread):
    """Samples the server's RSS, PSS, open descriptors and threads every half second."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []
        self.running = True

    def sample(self):
        proc = "/proc/%d" % self.pid
        with open(proc + "/status") as f:
            status = dict(line.split(":", 1) for line in f)
        with open(proc + "/smaps_rollup") as f:
            pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        return {"rss MiB": int(status["VmRSS"].split()[0]) / 1024, "pss MiB": pss / 1024,
                "descriptors": len(os.listdir(proc + "/fd")),
                "threads": int(status["Threads"])}

    def run(self):
        while self.running:
            self.samples.append(self.sample())
            time.sleep(0.5)

    def peak(self, key):
        return max(sample[key] for sample in self.samples)


def settings(drive, home_hash):
    return "\n".join([
        "[ftp]",
        "max_clients = %d" % (IDLE_FTP + GUESSERS + TRANSFERS + 200),
        "[ftp.drives]",
        'C = "%s"' % drive,
        "[ftp.accounts]",
        '%s = { hash = "%s", home = "C:\\\\soak" }' % (clients.FTP_USER, home_hash),
        "[http]",
        "max_connections = %d" % (SLOW_HTTP + 200),
        ""])


async def arriving(delay, client):
    await asyncio.sleep(delay)
    await client


async def crowd(ftp_port, http_port, home, seconds):
    stop = asyncio.Event()
    tallies = {kind: clients.Tally() for kind in
               ("idle FTP", "slow HTTP", "guessers", "transfers")}
    tasks = []
    idle_sources, slow_sources = clients.source_addresses(1), clients.source_addresses(2)
    guess_sources, probe_sources = clients.source_addresses(3), clients.source_addresses(4)
    for _ in range(IDLE_FTP):
        tasks.append(clients.idle_ftp_session(ftp_port, idle_sources, stop, tallies["idle FTP"]))
    for _ in range(SLOW_HTTP):
        tasks.append(clients.slow_http_client(http_port, slow_sources, stop,
                                              tallies["slow HTTP"], 1.0))
    for _ in range(GUESSERS):
        tasks.append(clients.password_guesser(ftp_port, guess_sources, stop,
                                              tallies["guessers"]))
    for number in range(TRANSFERS):
        client = clients.PacedTransferClient(ftp_port, "127.5.0.%d" % (number + 1), home,
                                             "file%d.bin" % number, TRANSFER_SIZE, TRANSFER_RATE)
        tasks.append(client.run(stop, tallies["transfers"]))
    probe = clients.Probe(ftp_port, http_port, probe_sources)
    # The crowd arrives over the first RAMP_SECONDS, as a real one would, not in one instant.
    arrival = random.Random(1)
    running = [asyncio.ensure_future(arriving(arrival.uniform(0, RAMP_SECONDS), task))
               for task in tasks]
    probe.start()
    await asyncio.sleep(seconds)
    probe.finish()
    stop.set()
    await asyncio.wait(running, timeout=120)
    return tallies, probe


def start_both(binary, tmp, settings_text):
    """dualserv with the settings, serving `tmp` over HTTP; returns it and both ports. What it
    says on stderr afterwards is read and dropped, so that it never blocks on a full pipe."""
    config = os.path.join(tmp, "dualserv.toml")
    with open(config, "w") as f:
        f.write(settings_text)
    proc = subprocess.Popen([os.path.abspath(binary), "--headless", "--config", config,
                             "--ftp-port", "0", "--http-port", "0", "--http-folder", tmp],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    ports = {}
    for line in proc.stderr:
        server, _, rest = line.partition(" listening on ")
        if rest:
            ports[server] = int(rest.rsplit(":", 1)[1])
        if len(ports) == 2:
            threading.Thread(target=proc.stderr.read, daemon=True).start()
            return proc, ports
    raise RuntimeError("dualserv did not start")


def wait_for_return(sampler, start, timeout=60.0):
    """Seconds until descriptors and threads are back at their starting counts, or None."""
    began = time.monotonic()
    while time.monotonic() - began < timeout:
        now = sampler.sample()
        if now["descriptors"] <= start["descriptors"] and now["threads"] <= start["threads"]:
            return time.monotonic() - began, now
        time.sleep(0.5)
    return None, sampler.sample()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dualserv", default="build/release/app/dualserv")
    parser.add_argument("--seconds", type=float, default=600)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    tmp = tempfile.mkdtemp(prefix="dualserv-soak-")
    try:
        drive = os.path.join(tmp, "C")
        home = os.path.join(drive, "soak")
        os.makedirs(home)
        with open(os.path.join(tmp, "small.txt"), "w") as f:
            f.write("x" * 1024)
        proc, ports = start_both(args.dualserv, tmp, settings(drive, md5crypt(clients.FTP_PASSWORD)))
        ftp_port, http_port = ports["FTP"], ports["HTTP"]
        time.sleep(1)
        sampler = ResourceSampler(proc.pid)
        start = sampler.sample()
        sampler.start()
        began = time.monotonic()
        tallies, probe = asyncio.run(crowd(ftp_port, http_port, home, args.seconds))
        ran = time.monotonic() - began
        sampler.running = False
        sampler.join()
        returned_after, end = wait_for_return(sampler, start)
        proc.terminate()
        proc.wait(timeout=30)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    report(args.seconds, ran, start, end, sampler, tallies, probe, returned_after)


def report(seconds, ran, start, end, sampler, tallies, probe, returned_after):
    print("soak of %.0f s (%.0f s with the clients' wind-down)" % (seconds, ran))
    for kind, tally in tallies.items():
        print("  %-10s %s" % (kind, ", ".join("%s %d" % item for item in sorted(tally.items()))))
    print("  guesses per second: %.1f" % (tallies["guessers"]["guesses"] / seconds))
    for name, values in (("login", probe.login_seconds), ("GET", probe.get_seconds)):
        if values:
            print("  probe %-5s n=%d median %.3f s, p99 %.3f s, max %.3f s" % (
                name, len(values), statistics.median(values), percentile(values, 0.99),
                max(values)))
    for took, name, at in reversed(probe.slowest):
        print("  slow probe: %s %.3f s at %.0f s" % (name, took, at))
    for failure in probe.failures[:10]:
        print("  probe failure: " + failure)
    for key in ("rss MiB", "pss MiB", "descriptors", "threads"):
        print("  %-12s start %8.1f  peak %8.1f  end %8.1f" % (
            key, start[key], sampler.peak(key), end[key]))
    moved = tallies["transfers"]
    checks = [
        ("every transfer byte-exact", moved["uploads differing"] == 0
         and moved["downloads differing"] == 0 and moved["downloads exact"] > 0),
        ("no guess succeeded", tallies["guessers"]["guessed right"] == 0),
        ("every probe answered", not probe.failures),
        ("login within %.1f s" % LOGIN_TARGET, max(probe.login_seconds, default=99) <= LOGIN_TARGET),
        ("GET within %.0f ms" % (GET_TARGET * 1000), max(probe.get_seconds, default=99) <= GET_TARGET),
        ("descriptors and threads back to start",  returned_after is not None),
    ]
    for name, held in checks:
        print("  %-40s %s" % (name, "yes" if held else "NO"))
    if returned_after is not None:
        print("  back to start %.1f s after the clients stopped" % returned_after)
    sys.exit(0 if all(held for _, held in checks) else 1)


if __name__ == "__main__":
    main()
