#!/usr/bin/env python3
"""Login sessions per second: dualserv against vsftpd, side by side on loopback.

Eight client processes (a small C program, login_client.c) loop connect, USER, PASS, PWD, QUIT
against one server at a time; the servers take turns in short rounds (interleaved, so both see
the same machine load) and the medians of the rounds are compared. Both servers check the same
MD5-crypt ($1$) hash: vsftpd through PAM for a temporary local user, dualserv from its settings
file.

Needs root (it adds and removes the local user) and the vsftpd package. Usage:
    sudo python3 bench/login/run.py [--dualserv build/release/app/dualserv] [--rounds 5]
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (free_port, md5crypt, start_dualserv as start_dualserv_with,  # noqa: E402
                    wait_for_port)

USER = "dsbench"
PASSWORD = "bench-password"
CLIENTS = 8




def read_reply(sock, pending):
    while b"\r\n" not in pending:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        pending += chunk
    line, rest = pending.split(b"\r\n", 1)
    return line, rest


def session(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.settimeout(10)
        sock.connect(("127.0.0.1", port))
        pending = b""
        line, pending = read_reply(sock, pending)
        for command, code in ((b"USER " + USER.encode(), b"331"),
                              (b"PASS " + PASSWORD.encode(), b"230"),
                              (b"PWD", None), (b"QUIT", b"221")):
            sock.sendall(command + b"\r\n")
            line, pending = read_reply(sock, pending)
            if code and not line.startswith(code):
                raise RuntimeError("%s answered %r" % (command.decode(), line))


def build_client(tmp):
    """Compiles the load client, so that the clients' own cost stays small beside the server's."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "login_client.c")
    binary = os.path.join(tmp, "login_client")
    subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    return binary


def measure(client, port, seconds):
    start = time.monotonic()
    out = subprocess.run([client, str(port), str(seconds), str(CLIENTS), USER, PASSWORD],
                         capture_output=True, text=True, timeout=seconds + 60, check=True)
    return int(out.stdout) / (time.monotonic() - start)



def start_vsftpd(tmp, port):
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    config = os.path.join(tmp, "vsftpd.conf")
    with open(config, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=NO",
            "pam_service_name=vsftpd", "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
            "xferlog_enable=NO", "max_clients=0", "max_per_ip=0", "delay_failed_login=0",
            "delay_successful_login=0", "secure_chroot_dir=/var/run/vsftpd/empty", ""]))
    return subprocess.Popen(["vsftpd", config], stdin=subprocess.DEVNULL)


def start_dualserv(binary, tmp, hashed):
    drive = os.path.join(tmp, "C")
    os.makedirs(os.path.join(drive, "TEMP"))
    # No connection limits, as vsftpd is set up: the clients all come from one address.
    settings = ('[ftp]\naddress = "127.0.0.1"\nmax_clients = 0\nmax_per_ip = 0\n'
                '[ftp.drives]\nC = "%s"\n[ftp.accounts]\n'
                '%s = "%s"\n' % (drive, USER, hashed))
    return start_dualserv_with(binary, tmp, settings)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--dualserv", default=os.path.join(root, "build/release/app/dualserv"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=2.0, help="length of one round")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a temporary local user for vsftpd")

    tmp = tempfile.mkdtemp(prefix="dualserv-bench-login-")
    os.chmod(tmp, 0o755)  # the vsftpd session changes into it as the local user
    hashed = md5crypt(PASSWORD)
    subprocess.run(["useradd", "-M", "-d", tmp, "-s", "/bin/bash", "-p", hashed, USER],
                   check=True)
    servers = []
    try:
        client = build_client(tmp)
        vsftpd_port = free_port()
        servers.append(start_vsftpd(tmp, vsftpd_port))
        dualserv, dualserv_port = start_dualserv(args.dualserv, tmp, hashed)
        servers.append(dualserv)
        wait_for_port(vsftpd_port)
        session(vsftpd_port)
        session(dualserv_port)
        rates = {"dualserv": [], "vsftpd": []}
        for round_number in range(args.rounds):
            for name, port in (("dualserv", dualserv_port), ("vsftpd", vsftpd_port)):
                rates[name].append(measure(client, port, args.seconds))
            print("round %d: dualserv %.0f/s, vsftpd %.0f/s" % (
                round_number + 1, rates["dualserv"][-1], rates["vsftpd"][-1]), flush=True)
        d, v = (statistics.median(rates[n]) for n in ("dualserv", "vsftpd"))
        print("median sessions/s: dualserv %.0f, vsftpd %.0f, ratio dualserv/vsftpd %.1f"
              % (d, v, d / v))
    finally:
        for proc in servers:
            proc.terminate()
            proc.wait(10)
        subprocess.run(["userdel", USER], check=False)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
