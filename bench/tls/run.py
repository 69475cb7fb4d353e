#!/usr/bin/env python3
"""TLS: dualserv's FTPS against vsftpd and its HTTPS against nginx, interleaved on loopback.

Every server presents the same self-signed RSA-2048 certificate for 127.0.0.1, made once with
the openssl command, and speaks TLS 1.2 or later. The servers run side by side; each round
measures, on one server after the other (the order alternating between rounds, so that
neither always meets the machine as the other one left it):
  - FTPS (explicit, AUTH TLS, data protected with PROT P, passive): RETR and STOR of a 1 GiB
    file of random bytes (--size-mib), MB/s and the server's CPU seconds per GiB, the median of
    three transfers each. CPU time comes from a cpuacct control group per server where there is
    one, else from /proc/PID/stat of the server's process tree; either way vsftpd's session
    processes count.
  - FTPS: what 300 idle logged-in TLS sessions (AUTH TLS, PBSZ 0, PROT P, USER, PASS, held open
    by this script with Python's ssl module) add to the server's PSS, summed over its processes.
  - HTTPS: the download rate of the same 1 GiB file (the median of three) and requests per
    second for a 1 KiB file with "Connection: close" (wrk -t2 -c32, a full handshake each).
The medians of the rounds are printed with the ratios dualserv/peer and the targets: FTPS at
least as fast as vsftpd for RETR and STOR with no more server CPU per GiB, HTTPS at least as fast
as nginx on both figures, and the idle sessions in at most a quarter of vsftpd's memory.

The FTPS client is curl (--ssl-reqd --cacert; OpenSSL, like the servers). It handles both
servers: it resumes the control connection's TLS session on each data connection, as vsftpd
(require_ssl_reuse=YES) and dualserv (require_tls_session_reuse) demand. It is not what limits
the rate: on 2 cores it has one and the server the other, and in trials it spent about what
vsftpd spent per byte, well short of its core. lftp (GnuTLS) reached about half curl's rate
against vsftpd while making vsftpd spend about twice the CPU, so it would measure itself.

The peers: vsftpd for a temporary local user (ssl_enable, force_local_logins_ssl,
force_local_data_ssl, require_ssl_reuse, no SSLv2/SSLv3/TLS 1.0, nginx's TLS 1.2 suites, no
connection limits); nginx with "listen ... ssl", ssl_protocols TLSv1.2 TLSv1.3 and sendfile on
(which TLS bypasses: nginx encrypts in user space, without kernel TLS). dualserv runs with [tls]
certificate and key, [ftp] tls = "allowed", [http] https_port = 0 and no connection limits.

Needs root (a temporary local user for vsftpd; nginx's workers read the folder as nobody), the
vsftpd, nginx, wrk, curl and openssl packages, and about twice --size-mib of free space in the
temporary folder. --peers-only measures vsftpd and nginx alone. Usage:
    sudo python3 bench/tls/run.py [--dualserv build/release/app/dualserv] [--rounds 4]
        [--size-mib 1024] [--idle 300] [--seconds 5] [--peers-only]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import ftps  # noqa: E402
import https  # noqa: E402
from common import (Server, make_file, make_shared_ftp_home, free_port,  # noqa: E402
                    remove_shared_ftp_home, start_dualserv_listening, start_nginx)

BIG = "big.bin"
SMALL = "small.bin"
SMALL_SIZE = 1024
# What each figure is, which peer it is set against, and its target: the lowest ratio
# dualserv/peer (">=") or the highest ("<=").
FIGURES = [
    ("RETR MB/s", "FTPS RETR MB/s", "vsftpd", ">=", 1.0),
    ("RETR CPU", "FTPS RETR server CPU s/GiB", "vsftpd", "<=", 1.0),
    ("STOR MB/s", "FTPS STOR MB/s", "vsftpd", ">=", 1.0),
    ("STOR CPU", "FTPS STOR server CPU s/GiB", "vsftpd", "<=", 1.0),
    ("idle", "FTPS {idle} idle TLS sessions, PSS MiB", "vsftpd", "<=", 0.25),
    ("download", "HTTPS download MB/s", "nginx", ">=", 1.0),
    ("closed", "HTTPS 1 KiB req/s, Connection: close", "nginx", ">=", 1.0),
]


def make_certificate(tmp):
    """A self-signed certificate for 127.0.0.1 and its key, as PEM files."""
    certificate, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    return certificate, key


def start_dualserv(binary, tmp, drive, home, hashed, certificate, key):
    """dualserv with FTPS allowed and HTTPS on a free port: its Server (FTP) and HTTPS port."""
    # No connection limits, as vsftpd is set up: the clients all come from one address.
    settings = ('[ftp]\naddress = "127.0.0.1"\nmax_clients = 0\nmax_per_ip = 0\n'
                'tls = "allowed"\n[ftp.drives]\nC = "%s"\n[ftp.accounts]\n%s = "%s"\n'
                '[http]\naddress = "127.0.0.1"\nhttps_port = 0\n'
                '[tls]\ncertificate = "%s"\nkey = "%s"\n'
                % (drive, ftps.USER, hashed, certificate, key))
    proc, ports = start_dualserv_listening(binary, tmp, settings, ("FTP", "HTTPS"),
                                           ["--http-folder", home])
    return Server("dualserv", proc, ports["FTP"]), ports["HTTPS"]


def warm_up(ftp_servers, https_ports, home, certificate):
    """Shows that each server's TLS setup works, with small transfers that also start nginx's
    workers, and which protocol and suite each server picks."""
    context = ftps.client_context(certificate)
    for server in ftp_servers:
        session = ftps.login(server, context)
        print("FTPS  %-8s %s %s" % (server.name, session.sock.version(), session.sock.cipher()[0]))
        session.close()
        ftps.transfers(server, home, SMALL_SIZE, certificate, SMALL, times=1)
    for name, port in https_ports.items():
        print("HTTPS %-8s %s" % (name, https.negotiated(port, context)))
        https.download(port, SMALL, SMALL_SIZE, certificate, downloads=1)
        https.closed_rate(port, SMALL, 1)


def measure_round(round_number, ftp_servers, https_ports, home, args, certificate, record):
    size = args.size_mib << 20
    context = ftps.client_context(certificate)
    flip = round_number % 2 == 1
    for server in ftp_servers[::-1] if flip else ftp_servers:
        for kind, upload in (("RETR", None), ("STOR", os.path.join(home, BIG))):
            remote = "up-%s.bin" % server.name if upload else BIG
            rate, cpu = ftps.transfers(server, home, size, certificate, remote, upload)
            record(server.name, kind + " MB/s", rate)
            record(server.name, kind + " CPU", cpu)
        record(server.name, "idle", ftps.idle_sessions_kib(server, args.idle, context) / 1024)
    names = list(https_ports)
    for name in names[::-1] if flip else names:
        port = https_ports[name]
        record(name, "download", https.download(port, BIG, size, certificate))
        record(name, "closed", https.closed_rate(port, SMALL, args.seconds))


def report(results, idle):
    print()
    print("%-40s %-7s %10s %10s %7s %7s" % ("median", "peer", "dualserv", "peer", "ratio",
                                            "target"))
    for key, label, peer, direction, target in FIGURES:
        label = label.format(idle=idle)
        p = statistics.median(results[peer, key])
        if ("dualserv", key) not in results:
            print("%-40s %-7s %10s %10.2f" % (label, peer, "-", p))
            continue
        d = statistics.median(results["dualserv", key])
        ratio = d / p if p else float("inf")
        met = ratio >= target if direction == ">=" else ratio <= target
        print("%-40s %-7s %10.2f %10.2f %7.2f %3s%4.2f %s"
              % (label, peer, d, p, ratio, direction, target, "met" if met else "MISSED"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(HERE))
    parser.add_argument("--dualserv", default=os.path.join(root, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the large file")
    parser.add_argument("--idle", type=int, default=300, help="idle TLS sessions")
    parser.add_argument("--seconds", type=int, default=5, help="length of one wrk run")
    parser.add_argument("--peers-only", action="store_true",
                        help="measure vsftpd and nginx alone, without dualserv")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a temporary local user for vsftpd")
    for tool in ("vsftpd", "nginx", "wrk", "curl", "openssl"):
        if not shutil.which(tool):
            sys.exit("%s is missing: sudo bash scripts/setup.sh installs it" % tool)
    # The idle sessions hold a descriptor each, here and in the servers, which inherit this.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    tmp, drive, home, hashed = make_shared_ftp_home("dualserv-bench-tls-", ftps.USER,
                                                    ftps.PASSWORD)
    running, nginx = [], None
    try:
        size = args.size_mib << 20
        make_file(os.path.join(home, BIG), size)
        make_file(os.path.join(home, SMALL), SMALL_SIZE)
        certificate, key = make_certificate(tmp)
        https_ports = {}
        if not args.peers_only:
            dualserv, https_ports["dualserv"] = start_dualserv(args.dualserv, tmp, drive, home,
                                                               hashed, certificate, key)
            running.append(dualserv)
        running.append(ftps.start_vsftpd_tls(tmp, home, certificate, key))
        https_ports["nginx"] = free_port()
        nginx = start_nginx(tmp, home, https_ports["nginx"], (certificate, key))

        warm_up(running, https_ports, home, certificate)
        results = {}

        def record(name, key, value):
            results.setdefault((name, key), []).append(value)
            print("  %-8s %-10s %10.2f" % (name, key, value), flush=True)

        for round_number in range(args.rounds):
            measure_round(round_number, running, https_ports, home, args, certificate, record)
            print("round %d done" % (round_number + 1), flush=True)
        report(results, args.idle)
    finally:
        for server in running:
            server.stop()
        if nginx:
            nginx.terminate()
            nginx.wait(10)
        remove_shared_ftp_home(tmp, ftps.USER)


if __name__ == "__main__":
    main()
