"""Downloads and uploads against the real program with curl, Python's ftplib and lftp: every
file compared by SHA-256, replies byte for byte."""

import ftplib
import os
import shutil
import socket
import tempfile
import threading
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import curl, lftp, make_file, pasv_port, sha256_of

USER = "alice"
PASSWORD = "transfer-secret"
SMALL_SIZES = [0, 1, 2048, 2049, 100_000]
GIB = 1 << 30


class TransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False)
        cls.server.start()
        cls.port = cls.server.ftp_port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.local = tempfile.mkdtemp(prefix="dualserv-client-")
        self.addCleanup(shutil.rmtree, self.local, True)

    def ftp(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=30)
        ftp.login(USER, PASSWORD)
        self.addCleanup(ftp.close)
        return ftp

    def raw(self):
        client = RawFtp(self.port)
        self.addCleanup(client.close)
        self.assertEqual(client.reply(), "220 FTP Server Ready.")
        self.assertEqual(client.cmd("USER " + USER), "331 Password required for alice.")
        self.assertEqual(client.cmd("PASS " + PASSWORD), "230 User alice logged in.")
        return client

    def local_path(self, name):
        return os.path.join(self.local, name)

    def assertSameFile(self, first, second):
        self.assertEqual(sha256_of(first), sha256_of(second))

    def round_trip(self, client, size, passive):
        """Uploads a file of `size` bytes with `client` and downloads it again."""
        name = "%s-%s-%d.bin" % (client, "pasv" if passive else "port", size)
        source, back = self.local_path(name), self.local_path(name + ".back")
        make_file(source, size, seed=size)
        if client == "curl":
            curl(self.port, USER, PASSWORD, name, source, upload=True, active=not passive)
            curl(self.port, USER, PASSWORD, name, back, active=not passive)
        elif client == "lftp":
            lftp(self.port, USER, PASSWORD,
                 "put %s -o %s; get %s -o %s" % (source, name, name, back), passive=passive)
        else:
            ftp = self.ftp()
            ftp.set_pasv(passive)
            with open(source, "rb") as f:
                self.assertEqual(ftp.storbinary("STOR " + name, f), "226 File received ok")
            with open(back, "wb") as f:
                self.assertEqual(ftp.retrbinary("RETR " + name, f.write), "226 File sent ok")
        self.assertSameFile(source, self.server.home(name))
        self.assertSameFile(source, back)

    def test_small_files_with_three_clients_in_both_modes(self):
        for client in ("curl", "ftplib", "lftp"):
            for passive in (True, False):
                for size in SMALL_SIZES:
                    with self.subTest(client=client, passive=passive, size=size):
                        self.round_trip(client, size, passive)

    def test_one_gibibyte_each_way(self):
        source, back = self.local_path("big.bin"), self.local_path("big.back")
        make_file(source, GIB, seed=42)
        curl(self.port, USER, PASSWORD, "big.bin", source, upload=True, active=True)
        self.assertSameFile(source, self.server.home("big.bin"))
        os.remove(source)
        curl(self.port, USER, PASSWORD, "big.bin", back)
        self.assertSameFile(self.server.home("big.bin"), back)
        os.remove(self.server.home("big.bin"))

    def test_resumed_downloads_and_uploads(self):
        source = self.local_path("resume.bin")
        make_file(source, 300_000, seed=3)
        shutil.copy(source, self.server.home("resume.bin"))
        # curl continues a download from the size of the partial local copy
        partial = self.local_path("partial.bin")
        with open(source, "rb") as f, open(partial, "wb") as out:
            out.write(f.read(123_457))
        curl(self.port, USER, PASSWORD, "resume.bin", partial, resume=True)
        self.assertSameFile(source, partial)
        # lftp's get -c and put -c
        with open(source, "rb") as f, open(partial, "wb") as out:
            out.write(f.read(70_000))
        with open(source, "rb") as f, open(self.server.home("half.bin"), "wb") as out:
            out.write(f.read(150_001))
        lftp(self.port, USER, PASSWORD, "get -c resume.bin -o %s; put -c %s -o half.bin"
             % (partial, source))
        self.assertSameFile(source, partial)
        self.assertSameFile(source, self.server.home("half.bin"))
        # ftplib: REST before RETR and APPE offsets
        ftp = self.ftp()
        chunks = []
        self.assertEqual(ftp.retrbinary("RETR resume.bin", chunks.append, rest=299_990),
                         "226 File sent ok")
        with open(source, "rb") as f:
            self.assertEqual(b"".join(chunks), f.read()[299_990:])
        self.assertEqual(ftp.sendcmd("TYPE I"), "200 Type set to I.")
        conn = ftp.transfercmd("APPE resume.bin")
        conn.sendall(b"tail")
        conn.close()
        self.assertEqual(ftp.voidresp(), "226 File received ok")
        self.assertEqual(os.path.getsize(self.server.home("resume.bin")), 300_004)

    def test_reply_texts(self):
        raw = self.raw()
        make_file(self.server.home("five.bin"), 5)
        reply = raw.cmd("PASV")
        self.assertRegex(reply, r"^227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)\.$")
        self.assertEqual(raw.cmd("APPE five.bin"),
                         '150 APPE supported.  Ready to append file "five.bin" at offset 5.')
        with socket.create_connection(("127.0.0.1", pasv_port(reply)), timeout=10) as data:
            data.sendall(b"12345")
        self.assertEqual(raw.reply(), "226 File received ok")
        reply = raw.cmd("PASV")
        stou = raw.cmd("STOU")
        self.assertRegex(stou, r"^150 Opening data connection for FTP\d+\.$")
        name = stou[len("150 Opening data connection for "):-1]
        with socket.create_connection(("127.0.0.1", pasv_port(reply)), timeout=10):
            pass
        self.assertEqual(raw.reply(), "250 '%s': file created." % name)
        self.assertEqual(raw.cmd("STOR"), "501 Cannot STOR. File name not specified")
        self.assertEqual(raw.cmd("REST 9223372036854775808"),
                         "501 Syntax error in parameter: '9223372036854775808' is not a valid "
                         "integer value.")
        self.assertEqual(raw.cmd("PORT 127,0,0,2,4,1"), "501 Invalid PORT command.")
        self.assertEqual(raw.cmd("PORT 127,0,0,1,3,255"), "501 Invalid PORT command.")
        self.assertEqual(raw.cmd("PORT 127,0,0,1,4,1"), "200 Port command successful.")
        self.assertEqual(raw.cmd("ABOR"), "225 ABOR command successful.")

    def test_passive_connection_from_another_address_gets_nothing(self):
        make_file(self.server.home("private.bin"), 100_000, seed=9)
        raw = self.raw()
        port = pasv_port(raw.cmd("PASV"))
        self.assertEqual(raw.cmd("RETR private.bin"),
                         "150 Opening data connection for private.bin.")
        intruder = socket.socket()
        intruder.settimeout(10)
        intruder.bind(("127.0.0.2", 0))
        intruder.connect(("127.0.0.1", port))
        self.assertEqual(intruder.recv(65536), b"")  # closed at once, no byte of the file
        intruder.close()
        received = bytearray()
        with socket.create_connection(("127.0.0.1", port), timeout=10) as data:
            for chunk in iter(lambda: data.recv(65536), b""):
                received += chunk
        self.assertEqual(raw.reply(), "226 File sent ok")
        with open(self.server.home("private.bin"), "rb") as f:
            self.assertEqual(bytes(received), f.read())

    def test_abor_during_download_listing_and_upload(self):
        make_file(self.server.home("long.bin"), 64 << 20, seed=5)
        os.makedirs(self.server.home("many"), exist_ok=True)
        for i in range(3000):
            open(os.path.join(self.server.home("many"), "entry-%05d" % i), "w").close()
        raw = self.raw()
        # ABOR as plain text, as the whole line sent urgent, and after telnet IP with an urgent
        # DM: each ends the transfer with 426, then 226 for the ABOR itself.
        senders = [
            lambda: raw.send("ABOR"),
            lambda: raw.sock.send(b"ABOR\r\n", socket.MSG_OOB),
            lambda: (raw.sock.sendall(b"\xff\xf4\xff"), raw.sock.send(b"\xf2", socket.MSG_OOB),
                     raw.send("ABOR")),
        ]
        for command in ("RETR long.bin", "LIST many", "NLST many"):
            for send_abor in senders:
                with self.subTest(command=command):
                    port = pasv_port(raw.cmd("PASV"))
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as data:
                        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                        self.assertTrue(raw.cmd(command).startswith("150 "))
                        send_abor()
                        self.assertEqual(raw.reply(),
                                         "426 Connection closed; ABORT requested by client.")
                        self.assertEqual(raw.reply(), "226 ABOR command successful.")
        port = pasv_port(raw.cmd("PASV"))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as data:
            self.assertEqual(raw.cmd("STOR cut.bin"), "150 Opening data connection for cut.bin.")
            data.sendall(b"x" * 10_000)
            self.assertEqual(raw.cmd("NOOP"), "200 Ok. Parameter was ''.")
            self.assertEqual(raw.cmd("ABOR"), "426 Connection closed; ABORT requested by client.")
            self.assertEqual(raw.reply(), "226 ABOR command successful.")
        self.assertEqual(os.path.getsize(self.server.home("cut.bin")), 10_000)
        self.assertEqual(raw.cmd("ABOR"), "225 ABOR command successful.")
        self.assertEqual(raw.cmd("SYST"), "215 UNIX Type: L8")

    def test_dropped_control_connection_leaves_the_server_serving(self):
        raw = self.raw()
        port = pasv_port(raw.cmd("PASV"))
        data = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.assertEqual(raw.cmd("STOR dropped.bin"), "150 Opening data connection for dropped.bin.")
        data.sendall(b"d" * 50_000)
        self.assertEqual(raw.cmd("NOOP"), "200 Ok. Parameter was ''.")
        raw.close()
        data.close()
        self.round_trip("ftplib", 2049, True)
        ftp = self.ftp()
        conn = ftp.transfercmd("APPE dropped.bin")  # the file is closed: it can be written again
        conn.close()
        self.assertEqual(ftp.voidresp(), "226 File received ok")
        self.assertEqual(os.path.getsize(self.server.home("dropped.bin")), 50_000)

    def test_forty_sessions_at_once(self):
        # From four loopback addresses: forty from one would be more than max_per_ip allows.
        size = 3 << 20
        for i in range(20):
            make_file(self.server.home("down%d.bin" % i), size, seed=100 + i)
            make_file(self.local_path("up%d.bin" % i), size, seed=200 + i)
        failures = []

        def download(i):
            try:
                ftp = ftplib.FTP(source_address=("127.0.0.%d" % (1 + i % 4), 0))
                ftp.connect("127.0.0.1", self.port, timeout=60)
                ftp.login(USER, PASSWORD)
                with open(self.local_path("down%d.back" % i), "wb") as f:
                    ftp.retrbinary("RETR down%d.bin" % i, f.write)
                ftp.quit()
            except Exception as error:  # reported below with its session
                failures.append(("download", i, error))

        def upload(i):
            try:
                ftp = ftplib.FTP(source_address=("127.0.0.%d" % (1 + i % 4), 0))
                ftp.connect("127.0.0.1", self.port, timeout=60)
                ftp.login(USER, PASSWORD)
                with open(self.local_path("up%d.bin" % i), "rb") as f:
                    ftp.storbinary("STOR up%d.bin" % i, f)
                ftp.quit()
            except Exception as error:
                failures.append(("upload", i, error))

        threads = [threading.Thread(target=download, args=(i,)) for i in range(20)]
        threads += [threading.Thread(target=upload, args=(i,)) for i in range(20)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertEqual(failures, [])
        for i in range(20):
            self.assertSameFile(self.server.home("down%d.bin" % i), self.local_path("down%d.back" % i))
            self.assertSameFile(self.local_path("up%d.bin" % i), self.server.home("up%d.bin" % i))


def free_port_pair():
    """A port that is free now, with its neighbour free too."""
    while True:
        with socket.socket() as first, socket.socket() as second:
            first.bind(("", 0))
            start = first.getsockname()[1]
            try:
                second.bind(("", start + 1))
                return start
            except OSError:
                pass


class PassivePortRangeTest(unittest.TestCase):
    def test_three_sessions_over_two_ports(self):
        start = free_port_pair()
        with DualServ(accounts={USER: PASSWORD}, http=False,
                      ftp_settings={"pasv_port_range_start": start,
                                    "pasv_port_range_size": 2}) as server:
            clients = []
            for _ in range(3):
                client = RawFtp(server.ftp_port)
                self.addCleanup(client.close)
                client.reply()
                client.cmd("USER " + USER)
                self.assertEqual(client.cmd("PASS " + PASSWORD), "230 User alice logged in.")
                clients.append(client)
            first, second, third = clients
            ports = {pasv_port(first.cmd("PASV")), pasv_port(second.cmd("PASV"))}
            self.assertEqual(ports, {start, start + 1})
            self.assertEqual(third.cmd("PASV"), "500 PASV exception: 'No available PASV Ports'.")
            first_port = pasv_port(first.cmd("PASV"))  # again: still one port each
            make_file(server.home("a.bin"), 10)
            self.assertEqual(first.cmd("RETR a.bin"), "150 Opening data connection for a.bin.")
            with socket.create_connection(("127.0.0.1", first_port), timeout=10) as data:
                self.assertEqual(len(data.recv(100)), 10)
            self.assertEqual(first.reply(), "226 File sent ok")
            self.assertEqual(pasv_port(third.cmd("PASV")), first_port)


if __name__ == "__main__":
    unittest.main()
