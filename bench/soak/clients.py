"""The soak run's clients, all on one asyncio loop: idle FTP sessions, slow HTTP clients, password
guessers, and the probes that time a fresh login and a GET. Each kind loops until `stop` is set
and counts what happened in a `Tally`.

Clients bind to their own loopback addresses (127.0.x.y; all of 127/8 reaches the loopback
device), so that the server's per-address limits treat them as the separate hosts they stand for.
"""

import asyncio
import collections
import hashlib
import itertools
import multiprocessing
import os
import re
import socket
import time

FTP_USER = "soak"
FTP_PASSWORD = "soak-password"


class Tally(collections.Counter):
    """Named event counts of one kind of client."""


def source_addresses(second_octet):
    """An endless round of loopback addresses 127.N.x.y, so that no address carries more than a
    few of a kind's connections."""
    return itertools.cycle("127.%d.%d.%d" % (second_octet, high, low)
                           for high in range(256) for low in range(1, 255))


async def open_from(port, source):
    return await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))


async def ftp_reply(reader):
    """One whole reply (the last line of a multi-line one) as text."""
    while True:
        line = (await reader.readline()).decode("latin-1")
        if not line:
            raise ConnectionError("closed")
        if len(line) >= 4 and line[3] == " ":
            return line.rstrip("\r\n")


async def ftp_command(reader, writer, command):
    writer.write(command.encode() + b"\r\n")
    await writer.drain()
    return await ftp_reply(reader)


async def ftp_login(port, source):
    reader, writer = await open_from(port, source)
    banner = await ftp_reply(reader)
    if not banner.startswith("220"):
        writer.close()
        raise ConnectionError(banner)
    await ftp_command(reader, writer, "USER " + FTP_USER)
    answer = await ftp_command(reader, writer, "PASS " + FTP_PASSWORD)
    if not answer.startswith("230"):
        writer.close()
        raise ConnectionError(answer)
    return reader, writer


async def idle_ftp_session(port, sources, stop, tally):
    """Logs in and waits; when the server ends the session (its idle timeout), logs in again."""
    while not stop.is_set():
        try:
            reader, writer = await ftp_login(port, next(sources))
            tally["logins"] += 1
            read = asyncio.ensure_future(reader.read())
            stopped = asyncio.ensure_future(stop.wait())
            await asyncio.wait({read, stopped}, return_when=asyncio.FIRST_COMPLETED)
            stopped.cancel()
            if read.done():
                tally["closed by the server"] += 1
            read.cancel()
            writer.close()
        except (OSError, ConnectionError, asyncio.IncompleteReadError):
            tally["refused or failed"] += 1
            await asyncio.sleep(1)


SLOW_REQUEST = (b"GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: soak-slow\r\n"
                b"Connection: close\r\n\r\n")


async def slow_http_client(port, sources, stop, tally, interval):
    """Sends a request one byte every `interval` seconds; starts over when the server closes
    (its header deadline) or answers."""
    while not stop.is_set():
        try:
            reader, writer = await open_from(port, next(sources))
            tally["connections"] += 1
            for i in range(len(SLOW_REQUEST)):
                if stop.is_set():
                    break
                writer.write(SLOW_REQUEST[i:i + 1])
                await writer.drain()
                try:
                    early = await asyncio.wait_for(reader.read(1), interval)
                except asyncio.TimeoutError:
                    continue
                if not early:
                    tally["closed by the server"] += 1
                    break
            else:
                await reader.read()
                tally["answered"] += 1
            writer.close()
        except (OSError, ConnectionError):
            tally["failed"] += 1
            await asyncio.sleep(1)


async def password_guesser(port, sources, stop, tally):
    """Guesses passwords until the server closes the session, then connects again."""
    guess = 0
    while not stop.is_set():
        try:
            reader, writer = await open_from(port, next(sources))
            await ftp_reply(reader)
            while not stop.is_set():
                await ftp_command(reader, writer, "USER " + FTP_USER)
                guess += 1
                answer = await ftp_command(reader, writer, "PASS wrong-%d" % guess)
                tally["guesses"] += 1
                if answer.startswith("230"):
                    tally["guessed right"] += 1
            writer.close()
        except (OSError, ConnectionError, asyncio.IncompleteReadError):
            tally["closed by the server"] += 1


class Probe(multiprocessing.Process):
    """Times a fresh FTP login (connect to 230) and a GET (connect to the whole answer) every
    `interval` seconds, in a process of its own with blocking sockets, so that neither the
    crowd's event loop nor Python's global lock delays it; keeps every duration and failure.
    `finish` stops it and returns them."""

    def __init__(self, ftp_port, http_port, sources, interval=1.0):
        super().__init__(daemon=True)
        self.ftp_port, self.http_port = ftp_port, http_port
        self.sources = sources
        self.interval = interval
        self.stopping = multiprocessing.Event()
        self.results = multiprocessing.Queue()

    def run(self):
        self.started = time.monotonic()
        self.login_seconds, self.get_seconds = [], []
        self.slowest = []  # (seconds, name, seconds since the start), the five slowest probes
        self.failures = []
        while not self.stopping.wait(self.interval):
            self.timed(self.login_seconds, "login", self.login)
            self.timed(self.get_seconds, "GET", self.get)
        self.results.put((self.login_seconds, self.get_seconds, self.slowest, self.failures))

    def finish(self):
        self.stopping.set()
        self.login_seconds, self.get_seconds, self.slowest, self.failures = self.results.get()
        self.join()

    def timed(self, durations, name, action):
        start = time.monotonic()
        try:
            action()
            took = time.monotonic() - start
            durations.append(took)
            self.slowest = sorted(self.slowest + [(took, name, start - self.started)])[-5:]
        except OSError as error:
            self.failures.append("%s at %.0f s: %r" % (name, start - self.started, error))

    def connect(self, port):
        return socket.create_connection(("127.0.0.1", port), timeout=10,
                                        source_address=(next(self.sources), 0))

    def login(self):
        with self.connect(self.ftp_port) as sock:
            replies = sock.makefile("rb")
            for command, code in ((None, b"220"), (b"USER " + FTP_USER.encode(), b"331"),
                                  (b"PASS " + FTP_PASSWORD.encode(), b"230")):
                if command:
                    sock.sendall(command + b"\r\n")
                line = replies.readline()
                while line[3:4] == b"-" or (line and line[:1] == b" "):
                    line = replies.readline()
                if not line.startswith(code):
                    raise ConnectionError(line.decode("latin-1").strip())
            sock.sendall(b"QUIT\r\n")

    def get(self):
        with self.connect(self.http_port) as sock:
            sock.sendall(b"GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
            if not answer.startswith(b"HTTP/1.1 200"):
                raise ConnectionError(answer[:40])


PASV_REPLY = re.compile(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)")
CHUNK = 65536


async def open_passive(reader, writer, source):
    answer = await ftp_command(reader, writer, "PASV")
    numbers = PASV_REPLY.search(answer)
    if not numbers:
        raise ConnectionError(answer)
    port = int(numbers.group(5)) * 256 + int(numbers.group(6))
    return await open_from(port, source)


class PacedTransferClient:
    """Uploads a file of its own, downloads it again and checks both ends byte for byte, over
    and over, each data connection held to `rate` bytes per second so that forty of them leave
    the machine room for the rest."""

    def __init__(self, port, source, home, name, size, rate):
        self.port, self.source = port, source
        self.home, self.name = home, name
        self.content = os.urandom(size)
        self.digest = hashlib.sha256(self.content).hexdigest()
        self.rate = rate

    async def run(self, stop, tally):
        while not stop.is_set():
            try:
                reader, writer = await ftp_login(self.port, self.source)
                await ftp_command(reader, writer, "TYPE I")
                while not stop.is_set():
                    await self.upload(reader, writer)
                    stored = open(os.path.join(self.home, self.name), "rb").read()
                    tally["uploads exact" if stored == self.content else "uploads differing"] += 1
                    downloaded = await self.download(reader, writer)
                    exact = hashlib.sha256(downloaded).hexdigest() == self.digest
                    tally["downloads exact" if exact else "downloads differing"] += 1
                writer.close()
            except (OSError, ConnectionError, asyncio.IncompleteReadError) as error:
                tally["failed: %s" % str(error)[:60]] += 1
                await asyncio.sleep(1)

    async def expect(self, reader, code):
        answer = await ftp_reply(reader)
        if not answer.startswith(code):
            raise ConnectionError(answer)

    async def upload(self, reader, writer):
        data_reader, data_writer = await open_passive(reader, writer, self.source)
        writer.write(("STOR %s\r\n" % self.name).encode())
        await self.expect(reader, "150")
        for offset in range(0, len(self.content), CHUNK):
            data_writer.write(self.content[offset:offset + CHUNK])
            await data_writer.drain()
            await asyncio.sleep(CHUNK / self.rate)
        data_writer.close()
        await self.expect(reader, "226")

    async def download(self, reader, writer):
        data_reader, data_writer = await open_passive(reader, writer, self.source)
        writer.write(("RETR %s\r\n" % self.name).encode())
        await self.expect(reader, "150")
        received = bytearray()
        while True:
            chunk = await data_reader.read(CHUNK)
            if not chunk:
                break
            received += chunk
            await asyncio.sleep(len(chunk) / self.rate)
        data_writer.close()
        await self.expect(reader, "226")
        return bytes(received)
