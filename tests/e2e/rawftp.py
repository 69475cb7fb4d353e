"""A tiny raw FTP control client for end-to-end tests: whole reply lines, byte-exact texts.

The host may be an IPv4 or an IPv6 address; `source` binds the client's end to a given local
address first (say 127.0.0.2, to play another host on loopback)."""

import socket

TIMEOUT = 10.0


class RawFtp:
    def __init__(self, port, host="127.0.0.1", source=None):
        self.sock = socket.create_connection((host, port), timeout=TIMEOUT,
                                             source_address=(source, 0) if source else None)
        self._buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _line(self):
        while b"\r\n" not in self._buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed by the server; unread: %r" % self._buffer)
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\r\n", 1)
        return line.decode("latin-1")

    def reply(self):
        """Reads one reply; a multi-line reply comes back with CR LF between its lines."""
        first = self._line()
        lines = [first]
        if len(first) > 3 and first[3] == "-":
            while not (lines[-1][:3] == first[:3] and lines[-1][3:4] == " "):
                lines.append(self._line())
        return "\r\n".join(lines)

    def send(self, line):
        data = line if isinstance(line, bytes) else line.encode("latin-1")
        self.sock.sendall(data + b"\r\n")

    def send_urgent(self, data):
        """Sends bytes flagged as urgent data (TCP's urgent pointer marks their last byte)."""
        self.sock.sendall(data, socket.MSG_OOB)

    def cmd(self, line):
        self.send(line)
        return self.reply()

    def login(self, user, password):
        """Reads the greeting and logs in; returns the reply to PASS."""
        self.reply()
        self.cmd("USER " + user)
        return self.cmd("PASS " + password)

    def closed_by_server(self):
        """True when the server closes the connection (after any data still unread)."""
        try:
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    return True
                self._buffer += chunk
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False
