"""curl as the HTTP end-to-end tests call it."""

import subprocess

TIMEOUT = 30


def curl(*args):
    """Runs curl; returns (status, headers as a dict of lower-cased names, body bytes)."""
    out = subprocess.run(["curl", "-s", "-i", "--max-time", str(TIMEOUT), *args],
                         capture_output=True, timeout=TIMEOUT + 5, check=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = dict((k.lower(), v) for k, v in (l.split(": ", 1) for l in lines[1:]))
    return int(lines[0].split()[1]), headers, body


def receive_until_closed(sock):
    """Everything the server sends until it closes (or resets, closing with unread input)."""
    chunks = []
    try:
        while chunk := sock.recv(65536):
            chunks.append(chunk)
    except ConnectionResetError:
        pass
    return b"".join(chunks)
