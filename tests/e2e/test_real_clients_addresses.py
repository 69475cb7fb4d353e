"""EPSV and EPRT (IPv4 and IPv6) on raw connections, under the rules PASV and PORT follow: a
passive data connection is taken only from the client's own address, an active one goes only
to the client's own address and to a port from 1024 on, passive ports come from the configured
range, and PASV announces an IPv4 address. Loopback plays the other hosts: 127.0.0.2 a third
host next to 127.0.0.1, and ::1 a host other than 127.0.0.1.

Every check runs against a server listening on 127.0.0.1 and against one listening on both
stacks ("::"), where an IPv4 client shows up as ::ffff:127.0.0.1 and must be treated exactly as
127.0.0.1; the IPv6 checks run against the second only."""

import os
import random
import re
import socket
import unittest

from harness import DualServ
from rawftp import RawFtp
from transfer_tools import pasv_port

USER = "addresser"
PASSWORD = "address-secret"
CONTENT = os.urandom(200_001)
EPSV_REPLY = re.compile(r"^229 .*\(\|\|\|(\d+)\|\)")
RANGE_SIZE = 8


def free_range(size):
    """`size` consecutive ports free on both stacks now, below the range the system hands out
    for port 0, so that no other program's free port lands in it meanwhile."""
    while True:
        start = random.randrange(20_000, 32_000 - size)
        sockets = []
        try:
            for port in range(start, start + size):
                for family, host in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
                    s = socket.socket(family)
                    sockets.append(s)
                    if family == socket.AF_INET6:
                        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    s.bind((host, port))
            return start
        except OSError:
            pass
        finally:
            for s in sockets:
                s.close()


def listener(host):
    """A socket listening on host at a free port (an active-mode client's end)."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family)
    s.bind((host, 0))
    s.listen(4)
    s.settimeout(30)
    return s


def read_all(sock):
    chunks = []
    for chunk in iter(lambda: sock.recv(65536), b""):
        chunks.append(chunk)
    return b"".join(chunks)


def nothing_connected(sock):
    """True when no connection is waiting on the listening socket."""
    sock.setblocking(False)
    try:
        conn, _ = sock.accept()
    except BlockingIOError:
        return True
    conn.close()
    return False


class AddressChecks:
    ADDRESS = None  # the FTP server's listening address

    @classmethod
    def setUpClass(cls):
        cls.range_start = free_range(RANGE_SIZE)
        cls.server = DualServ(accounts={USER: PASSWORD}, http=False,
                              ftp_settings={"address": cls.ADDRESS,
                                            "pasv_port_range_start": cls.range_start,
                                            "pasv_port_range_size": RANGE_SIZE})
        cls.addClassCleanup(cls.server.stop)  # also when set-up fails
        with open(cls.server.home("file.bin"), "wb") as f:
            f.write(CONTENT)
        cls.server.start()

    def session(self, host="127.0.0.1"):
        client = RawFtp(self.server.ftp_port, host=host)
        self.addCleanup(client.close)
        self.assertEqual(client.login(USER, PASSWORD), "230 User %s logged in." % USER)
        return client

    def epsv(self, client, command="EPSV"):
        """The port of an EPSV reply, checked to lie in the configured range."""
        reply = client.cmd(command)
        match = EPSV_REPLY.match(reply)
        self.assertTrue(match, "%s answered %r" % (command, reply))
        port = int(match.group(1))
        self.assertIn(port, range(self.range_start, self.range_start + RANGE_SIZE))
        return port

    def passive_download(self, client, port, host="127.0.0.1"):
        """RETR over the passive port: the whole file, then 226."""
        self.assertRegex(client.cmd("RETR file.bin"), "^150 ")
        with socket.create_connection((host, port), timeout=30) as data:
            self.assertEqual(read_all(data), CONTENT)
        self.assertRegex(client.reply(), "^226 ")

    def active_download(self, client, listening):
        """RETR after a successful PORT or EPRT to `listening`: the whole file, then 226."""
        self.assertRegex(client.cmd("RETR file.bin"), "^150 ")
        data, _ = listening.accept()
        with data:
            self.assertEqual(read_all(data), CONTENT)
        self.assertRegex(client.reply(), "^226 ")

    def intruder_gets_nothing(self, port, source, target="127.0.0.1"):
        """Another host that connects to the passive port first is closed without a byte (or
        cannot connect at all)."""
        family = socket.AF_INET6 if ":" in source else socket.AF_INET
        with socket.socket(family) as intruder:
            intruder.settimeout(30)
            intruder.bind((source, 0))
            try:
                intruder.connect((target, port))
            except ConnectionRefusedError:
                return
            self.assertEqual(intruder.recv(65536), b"")

    def assert_bounces_refused(self, cases, client_host):
        """Each (command form, listening host) is refused, and the RETR after it connects to
        nothing: the server never reaches a third host or a privileged port."""
        for form, host in cases:
            with self.subTest(command=form):
                client = self.session(client_host)
                listening = listener(host or client_host)
                self.addCleanup(listening.close)
                port = listening.getsockname()[1]
                command = form.format(port=port, high=port >> 8, low=port & 255)
                self.assertRegex(client.cmd(command), "^5")
                reply = client.cmd("RETR file.bin")
                if reply.startswith("1"):
                    reply = client.reply()
                self.assertNotRegex(reply, "^226 ")
                self.assertTrue(nothing_connected(listening))
                self.assertRegex(client.cmd("NOOP"), "^200 ")

    def test_epsv_download(self):
        client = self.session()
        for command in ["EPSV", "EPSV 1"]:
            with self.subTest(command=command):
                self.passive_download(client, self.epsv(client, command))

    def test_passive_peer_check(self):
        # A third host racing the client to the passive port gets nothing, for EPSV as for PASV.
        client = self.session()
        for command in ["EPSV", "PASV"]:
            with self.subTest(command=command):
                if command == "PASV":
                    reply = client.cmd("PASV")
                    # The address announced is the IPv4 form, also for an IPv4-mapped client.
                    self.assertRegex(reply, r"\(127,0,0,1,\d+,\d+\)")
                    port = pasv_port(reply)
                    self.assertIn(port, range(self.range_start, self.range_start + RANGE_SIZE))
                else:
                    port = self.epsv(client)
                self.assertRegex(client.cmd("RETR file.bin"), "^150 ")
                self.intruder_gets_nothing(port, "127.0.0.2")
                with socket.create_connection(("127.0.0.1", port), timeout=30) as data:
                    self.assertEqual(read_all(data), CONTENT)
                self.assertRegex(client.reply(), "^226 ")

    def test_active_download(self):
        client = self.session()
        for form in ["EPRT |1|127.0.0.1|{port}|", "PORT 127,0,0,1,{high},{low}"]:
            with self.subTest(form=form):
                with listener("127.0.0.1") as listening:
                    port = listening.getsockname()[1]
                    command = form.format(port=port, high=port >> 8, low=port & 255)
                    self.assertRegex(client.cmd(command), "^200 ")
                    self.active_download(client, listening)

    def test_bounce_refused(self):
        # (command, host listening): an active connection to another host or to a privileged
        # port is refused; a server that took it would connect there on the next RETR.
        cases = [
            ("EPRT |1|127.0.0.2|{port}|", "127.0.0.2"),
            ("PORT 127,0,0,2,{high},{low}", "127.0.0.2"),
            ("EPRT |2|::1|{port}|", "::1"),
            ("EPRT |1|127.0.0.1|1023|", None),
            ("EPRT |1|127.0.0.1|0|", None),
            ("EPRT |3|127.0.0.1|{port}|", "127.0.0.1"),
            ("EPRT |1|127.0.0.1|", None),
            ("EPRT nonsense", None),
        ]
        self.assert_bounces_refused(cases, "127.0.0.1")

    def test_epsv_all(self):
        # After EPSV ALL the client will use EPSV only; every other way is refused.
        client = self.session()
        self.assertRegex(client.cmd("EPSV ALL"), "^2")
        with listener("127.0.0.1") as listening:
            port = listening.getsockname()[1]
            for command in ["PASV", "PORT 127,0,0,1,%d,%d" % (port >> 8, port & 255),
                            "EPRT |1|127.0.0.1|%d|" % port]:
                with self.subTest(command=command):
                    self.assertRegex(client.cmd(command), "^5")
        self.passive_download(client, self.epsv(client))

    def test_epsv_of_the_other_family_refused(self):
        client = self.session()
        self.assertRegex(client.cmd("EPSV 2"), "^5")
        self.assertRegex(client.cmd("EPSV 3"), "^5")


class Ipv4ServerTest(AddressChecks, unittest.TestCase):
    ADDRESS = "127.0.0.1"


class DualStackServerTest(AddressChecks, unittest.TestCase):
    ADDRESS = "::"

    def test_ipv6_epsv(self):
        client = self.session("::1")
        for command in ["EPSV", "EPSV 2"]:
            with self.subTest(command=command):
                port = self.epsv(client, command)
                self.assertRegex(client.cmd("RETR file.bin"), "^150 ")
                # 127.0.0.1 is another host for a client on ::1.
                self.intruder_gets_nothing(port, "127.0.0.1")
                with socket.create_connection(("::1", port), timeout=30) as data:
                    self.assertEqual(read_all(data), CONTENT)
                self.assertRegex(client.reply(), "^226 ")

    def test_ipv6_eprt(self):
        client = self.session("::1")
        with listener("::1") as listening:
            self.assertRegex(client.cmd("EPRT |2|::1|%d|" % listening.getsockname()[1]),
                             "^200 ")
            self.active_download(client, listening)

    def test_ipv6_bounce_refused(self):
        cases = [
            ("EPRT |1|127.0.0.1|{port}|", "127.0.0.1"),
            ("EPRT |2|::1|1023|", None),
            ("PORT 127,0,0,1,{high},{low}", "127.0.0.1"),
        ]
        self.assert_bounces_refused(cases, "::1")


if __name__ == "__main__":
    unittest.main()
