"""Helpers of the transfer tests: files made on disk, digests streamed, real clients run bounded."""

import hashlib
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile

from harness import DualServ

CLIENT_TIMEOUT = 120
BLOCK = 1 << 20


def make_file(path, size, seed=1):
    """A file of `size` bytes whose blocks all differ, written without holding it in memory."""
    block = hashlib.sha256(str(seed).encode()).digest() * (BLOCK // 32)
    with open(path, "wb") as f:
        written = 0
        counter = 0
        while written < size:
            piece = counter.to_bytes(8, "little") + block[8:]
            piece = piece[:size - written]
            f.write(piece)
            written += len(piece)
            counter += 1


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(BLOCK), b""):
            digest.update(chunk)
    return digest.hexdigest()


def run(args, env=None, input=None, cwd=None):
    """Runs a client; fails the test with its output when it does not succeed in time."""
    done = subprocess.run(args, capture_output=True, timeout=CLIENT_TIMEOUT, env=env, input=input,
                          cwd=cwd)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (args[0], done.returncode,
                                                         done.stdout[-2000:], done.stderr[-2000:]))
    return done


def curl(port, user, password, remote, local, upload=False, active=False, resume=False):
    args = ["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
            "--user", "%s:%s" % (user, password)]
    if active:
        args += ["--ftp-port", "127.0.0.1"]
    if resume:
        args += ["--continue-at", "-"]
    url = "ftp://127.0.0.1:%d/%s" % (port, remote)
    args += ["--upload-file", local, url] if upload else [url, "--output", local]
    return run(args)


def lftp(port, user, password, commands, passive=True):
    script = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
              "set ftp:passive-mode %s; set ftp:prefer-epsv no; set ftp:use-feat no; "
              "open -u %s,%s -p %d 127.0.0.1; %s"
              % ("on" if passive else "off", user, password, port, commands))
    return run(["lftp", "-c", script])


PASV_REPLY = re.compile(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)")


def reset(sock):
    """Closes with a reset (RST) instead of an orderly close, as a client that crashes does."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def pasv_port(reply):
    numbers = [int(n) for n in PASV_REPLY.search(reply).groups()]
    return numbers[4] * 256 + numbers[5]


def start_passive_retr(client, user, password, name):
    """Logs the raw client in and starts a binary passive RETR of `name`; returns the connected
    data socket, from which the caller reads at its own pace."""
    client.reply()
    client.cmd("USER " + user)
    client.cmd("PASS " + password)
    client.cmd("TYPE I")
    data = socket.create_connection(("127.0.0.1", pasv_port(client.cmd("PASV"))), timeout=10)
    reply = client.cmd("RETR " + name)
    if not reply.startswith("150"):
        data.close()
        raise AssertionError("RETR %s: %s" % (name, reply))
    return data


def server_with_transfer_log(test, accounts):
    """A started DualServ whose transfer log lies in a folder of its own; both go at the test's
    end. Returns the server and the log's path."""
    folder = tempfile.mkdtemp(prefix="dualserv-xferlog-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    log = os.path.join(folder, "xferlog")
    server = DualServ(accounts=accounts, http=False, ftp_settings={"transfer_log": log})
    test.addCleanup(server.stop)
    server.start()
    return server, log
