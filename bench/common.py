"""What every benchmark script needs: free loopback ports, waiting for a server, the shared
MD5-crypt hash, and starting dualserv headless from a settings file of the script's own."""

import os
import socket
import subprocess
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def md5crypt(password):
    """An MD5-crypt ($1$) hash, which dualserv's settings and a local user for vsftpd share."""
    out = subprocess.run(["openssl", "passwd", "-1", "-stdin"], input=password.encode(),
                         capture_output=True, check=True)
    return out.stdout.decode().strip()


def start_dualserv(binary, tmp, settings, server="FTP", extra=(), stdout=subprocess.DEVNULL):
    """Starts dualserv headless with `settings` (TOML text) on system-chosen ports; returns the
    process and the port of `server` ("FTP" or "HTTP")."""
    config = os.path.join(tmp, "dualserv.toml")
    with open(config, "w") as f:
        f.write(settings)
    # Never the default HTTP folder, the program's own: it holds the build. `extra` may name
    # another (the last --http-folder counts).
    empty = os.path.join(tmp, "empty-www")
    os.makedirs(empty, exist_ok=True)
    proc = subprocess.Popen([binary, "--headless", "--config", config, "--ftp-port", "0",
                             "--http-port", "0", "--http-folder", empty, *extra],
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            text=True)
    prefix = server + " listening on "
    for line in proc.stderr:
        if line.startswith(prefix):
            return proc, int(line.rsplit(":", 1)[1])
    raise RuntimeError("dualserv did not start")
