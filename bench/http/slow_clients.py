#!/usr/bin/env python3
"""Slow HTTP clients: COUNT connections that each send a request one byte at a time.

Usage: slow_clients.py PORT COUNT [INTERVAL]. Every connection sends the next byte of its request
every INTERVAL seconds (default 1); when the request is complete it reads the answer and starts
over on a new connection. Prints "ready" once every connection is open and runs until SIGTERM.
"""

import signal
import socket
import sys
import time

# Connection: close, so that the answer ends with the connection on servers that keep connections.
REQUEST = (b"GET /file1k HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n"
           b"Connection: close\r\n\r\n")


class SlowClient:
    def __init__(self, port):
        self.port = port
        self.connect()

    def connect(self):
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.sock.setblocking(False)
        self.sent = 0

    def step(self):
        """Sends one more byte; after the last one reads the answer and connects again."""
        try:
            self.sock.send(REQUEST[self.sent:self.sent + 1])
            self.sent += 1
            if self.sent < len(REQUEST):
                return
            self.sock.setblocking(True)
            while self.sock.recv(65536):
                pass
        except OSError:
            pass  # a server that dropped us: start over
        self.sock.close()
        self.connect()


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    interval = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    clients = [SlowClient(port) for _ in range(count)]
    print("ready", flush=True)
    # Spread the clients' bytes evenly over each interval.
    pause = interval / count
    next_at = time.monotonic()
    while not stopping:
        for client in clients:
            if stopping:
                break
            client.step()
            next_at += pause
            delay = next_at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    for client in clients:
        client.sock.close()


if __name__ == "__main__":
    main()
