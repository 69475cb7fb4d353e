"""The HTTPS half of the TLS benchmark: a large download with curl and small requests with
"Connection: close" from wrk, which makes every request pay for a full TLS handshake."""

import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import download_rate, wrk_rate  # noqa: E402


def url(port, name):
    return "https://127.0.0.1:%d/%s" % (port, name)


def download(port, name, size, certificate, downloads=3):
    """The median MB/s of a few downloads."""
    return download_rate(url(port, name), size, ["--cacert", certificate, "--tlsv1.2"],
                         downloads)


def closed_rate(port, name, seconds):
    """Requests per second, each on a connection of its own (wrk -t2 -c32)."""
    return wrk_rate(url(port, name), seconds)


def negotiated(port, context):
    """The TLS version and cipher suite that the server picks for `context`."""
    with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                             server_hostname="127.0.0.1") as sock:
        return "%s %s" % (sock.version(), sock.cipher()[0])
