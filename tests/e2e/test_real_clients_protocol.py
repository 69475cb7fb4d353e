"""What the real clients rely on, checked line by line on a raw control connection against the
program in its default configuration: the home shown as "/" and refused CWDs answered 550,
listing forms (MLSD/MLST facts led by type=, a path's contents, NLST names with the path given,
options before the path), times to the second both ways, FEAT and UTF-8 names, and ABOR sent
plainly, as urgent data and after Telnet's IP and DM, during each kind of transfer."""

import os
import re
import socket
import time
import unittest

from client_tree import SERVER_ENV, utc
from harness import DualServ
from rawftp import RawFtp
from transfer_tools import make_file, pasv_port

USER = "rawuser"
PASSWORD = "raw-secret"
# Files of the "list" folder with their times; the odd seconds catch times kept in two-second
# steps, :59 one rounded up into the next minute.
LISTED = {
    "a.txt": (b"alpha\n", utc(2024, 5, 6, 7, 8, 59)),
    "café ü.txt": (b"cafe" * 100, utc(2023, 12, 31, 23, 59, 1)),
    "日本.txt": (b"\xe6\x97\xa5" * 7, utc(2022, 2, 28, 12, 0, 33)),
}
MANY = 20_000  # a listing of some 2 MB, more than the socket buffers hold
BIG = 100 << 20


# A LIST line: type and permissions, links, owner, group, size, month, day, time or year, name.
LIST_LINE = re.compile(r"^[-dl][-rwx]{9} +\d+ +\S+ +\S+ +\d+ +\w{3} +\d+ +[\d:]+ (.+)$")


def stamp(seconds):
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(seconds))


def text(reply):
    """A reply as sent (UTF-8), from the raw client's byte-per-character form."""
    return reply.encode("latin-1").decode("utf-8")


class ProtocolBase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = server = DualServ(accounts={USER: PASSWORD}, http=False, env=SERVER_ENV)
        cls.addClassCleanup(cls.server.stop)  # also when set-up fails
        os.makedirs(server.home("list", "sub"))
        for name, (content, mtime) in LISTED.items():
            with open(server.home("list", name), "wb") as f:
                f.write(content)
            os.utime(server.home("list", name), (mtime, mtime))
        with open(server.home("list", "sub", "inner.txt"), "wb") as f:
            f.write(b"inner")
        cls.prepare(server)
        server.start()

    @classmethod
    def prepare(cls, server):
        pass

    def raw(self):
        client = RawFtp(self.server.ftp_port)
        self.addCleanup(client.close)
        self.assertEqual(client.login(USER, PASSWORD), "230 User %s logged in." % USER)
        return client

    def cmd(self, client, line):
        return text(client.cmd(line.encode("utf-8")))

    def passive_data(self, client, receive_buffer=None):
        """A data connection made through PASV; a small receive buffer keeps the server's
        sending stuck once it is full."""
        port = pasv_port(client.cmd("PASV"))
        data = socket.socket()
        self.addCleanup(data.close)
        if receive_buffer:
            data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        data.settimeout(30)
        data.connect(("127.0.0.1", port))
        return data

    def listing(self, client, command):
        """A listing's lines (UTF-8), with its 150 and 226 replies checked."""
        data = self.passive_data(client)
        self.assertRegex(self.cmd(client, command), "^150 ")
        chunks = []
        for chunk in iter(lambda: data.recv(65536), b""):
            chunks.append(chunk)
        data.close()
        self.assertRegex(client.reply(), "^226 ")
        return b"".join(chunks).decode("utf-8").split("\r\n")[:-1]


class FoldersTest(ProtocolBase):
    def test_home_is_the_root(self):
        client = self.raw()
        self.assertRegex(self.cmd(client, "PWD"), '^257 "/" ')
        self.assertRegex(self.cmd(client, "CWD list/sub"), "^250 ")
        self.assertRegex(self.cmd(client, "PWD"), '^257 "/list/sub" ')
        self.assertRegex(self.cmd(client, "CDUP"), "^250 ")
        self.assertRegex(self.cmd(client, "PWD"), '^257 "/list" ')
        self.assertRegex(self.cmd(client, "CWD /"), "^250 ")
        self.assertRegex(self.cmd(client, "PWD"), '^257 "/" ')

    def test_refused_cwd_answers_550_and_stays(self):
        # A client that reads 250 believes it moved; it must read 550 when it did not.
        cases = [  # (start folder, command)
            ("/", "CWD .."), ("/", "CDUP"), ("/", "CWD /.."), ("/", "CWD ../.."),
            ("/list", "CWD ../.."), ("/list", "CWD missing"), ("/list", "CWD a.txt"),
            ("/list/sub", "CWD ../../.."),
        ]
        client = self.raw()
        for start, command in cases:
            with self.subTest(start=start, command=command):
                self.assertRegex(self.cmd(client, "CWD " + start), "^250 ")
                self.assertRegex(self.cmd(client, command), "^550 ")
                self.assertRegex(self.cmd(client, "PWD"), '^257 "%s" ' % start)


class ListingsTest(ProtocolBase):
    NAMES = sorted(list(LISTED) + ["sub"])

    def names_of(self, lines):
        """The name on each LIST line, "." and ".." left out."""
        names = []
        for line in lines:
            match = LIST_LINE.match(line)
            self.assertTrue(match, "not a LIST line: %r" % line)
            names.append(match.group(1))
        return sorted(n for n in names if n not in (".", ".."))

    def test_mlsd_and_mlst_lead_with_type(self):
        # lftp ignores MLSD lines whose first fact is not type=, and so sees an empty folder.
        client = self.raw()
        lines = self.listing(client, "MLSD list")
        for line in lines:
            self.assertTrue(line.startswith("type="), line)
        entries = {}
        for line in lines:
            facts, name = line.split(" ", 1)
            entries[name] = dict(f.split("=", 1) for f in facts.rstrip(";").split(";"))
        entries = {n: f for n, f in entries.items() if f["type"] not in ("cdir", "pdir")}
        self.assertEqual(sorted(entries), self.NAMES)
        self.assertEqual(entries["sub"]["type"], "dir")
        for name, (content, mtime) in LISTED.items():
            self.assertEqual((entries[name]["type"], entries[name]["size"],
                              entries[name]["modify"]),
                             ("file", str(len(content)), stamp(mtime)), name)
        reply = self.cmd(client, "MLST list/café ü.txt").split("\r\n")
        self.assertEqual(len(reply), 3, reply)
        self.assertRegex(reply[0], "^250-")
        self.assertTrue(reply[1].startswith(" type=file;"), reply[1])
        self.assertIn("modify=%s;" % stamp(LISTED["café ü.txt"][1]), reply[1])
        self.assertRegex(reply[2], "^250 ")

    def test_a_folder_lists_its_contents_and_a_file_itself(self):
        client = self.raw()
        self.assertEqual(self.names_of(self.listing(client, "LIST list")), self.NAMES)
        self.assertEqual(sorted(self.listing(client, "NLST list")),
                         ["list/" + n for n in self.NAMES])
        self.assertEqual(sorted(self.listing(client, "NLST")), ["list"])
        for name in ["a.txt", "日本.txt"]:
            with self.subTest(name=name):
                path = "list/" + name
                self.assertEqual(self.names_of(self.listing(client, "LIST " + path)), [name])
                self.assertEqual(self.listing(client, "NLST " + path), [path])
                lines = self.listing(client, "MLSD " + path)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("type=file;"), lines)
                self.assertTrue(lines[0].endswith(" " + name), lines)

    def test_leading_options_are_ignored(self):
        # wget sends "LIST -a", other clients "-l", "-la" or "-al"; an option read as a name
        # answers "not found" and the client sees an empty folder.
        client = self.raw()
        for option in ["-a", "-l", "-la", "-al"]:
            for verb in ["LIST", "NLST"]:
                with self.subTest(option=option, verb=verb):
                    bare = self.listing(client, "%s %s" % (verb, option))
                    within = self.listing(client, "%s %s list" % (verb, option))
                    if verb == "LIST":
                        self.assertEqual(self.names_of(bare), ["list"])
                        self.assertEqual(self.names_of(within), self.NAMES)
                    else:
                        self.assertEqual(sorted(bare), ["list"])
                        self.assertEqual(sorted(within), ["list/" + n for n in self.NAMES])


class TimesTest(ProtocolBase):
    def test_times_read_to_the_second(self):
        client = self.raw()
        for name, (_, mtime) in LISTED.items():
            with self.subTest(name=name):
                self.assertRegex(self.cmd(client, "MDTM list/" + name),
                                 r"^213 %s(\.0+)?$" % stamp(mtime))
        # LIST shows a recent file's time of day to the minute: hh:mm:59 is still hh:mm.
        now = int(time.time())
        recent = now - now % 60 - 3 * 86400 + 59
        path = self.server.home("list", "recent.txt")
        make_file(path, 3)
        self.addCleanup(os.remove, path)
        os.utime(path, (recent, recent))
        lines = self.listing(client, "LIST list/recent.txt")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].endswith(time.strftime(" %b %d %H:%M recent.txt",
                                                        time.gmtime(recent))), lines)

    def test_times_set_to_the_second(self):
        client = self.raw()
        path = self.server.home("list", "set.txt")
        make_file(path, 10)
        self.addCleanup(os.remove, path)
        # (command, the time it sets); the server's zone is UTC, so MDTM's local time is UTC.
        cases = [
            ("MFMT 20210304050607 list/set.txt", utc(2021, 3, 4, 5, 6, 7)),
            ("MFMT 19991231235959 list/set.txt", utc(1999, 12, 31, 23, 59, 59)),
            ("MDTM 20190807060551 list/set.txt", utc(2019, 8, 7, 6, 5, 51)),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                self.assertRegex(self.cmd(client, command), "^2")
                self.assertEqual(int(os.stat(path).st_mtime), expected)
                self.assertRegex(self.cmd(client, "MDTM list/set.txt"),
                                 r"^213 %s(\.0+)?$" % stamp(expected))


class FeaturesTest(ProtocolBase):
    def test_feat_lists_the_extensions(self):
        client = self.raw()
        reply = self.cmd(client, "FEAT").split("\r\n")
        self.assertRegex(reply[0], "^211-")
        self.assertRegex(reply[-1], "^211 ")
        features = [line.strip() for line in reply[1:-1]]
        for feature in ["EPSV", "EPRT", "UTF8", "REST STREAM", "SIZE", "MDTM", "MFMT", "MD5"]:
            self.assertIn(feature, features)
        mlst = [f for f in features if f.startswith("MLST ")]
        self.assertEqual(len(mlst), 1, features)
        facts = mlst[0][len("MLST "):].rstrip(";").split(";")
        for fact in ["type*", "size*", "modify*"]:
            self.assertIn(fact, facts)
        self.assertRegex(self.cmd(client, "OPTS UTF8 ON"), "^200 ")

    def test_names_travel_as_utf8(self):
        client = self.raw()
        self.cmd(client, "OPTS UTF8 ON")
        name = "新しい ü é.txt"
        data = self.passive_data(client)
        self.assertRegex(self.cmd(client, "STOR " + name), "^150 ")
        data.sendall(b"utf-8 name")
        data.close()
        self.assertRegex(client.reply(), "^226 ")
        self.addCleanup(os.remove, self.server.home(name))
        with open(self.server.home(name), "rb") as f:
            self.assertEqual(f.read(), b"utf-8 name")
        self.assertEqual(self.cmd(client, "SIZE " + name), "213 10")
        self.assertIn(name, self.listing(client, "NLST"))


class AborTest(ProtocolBase):
    @classmethod
    def prepare(cls, server):
        with open(server.home("big.bin"), "wb") as f:
            f.truncate(BIG)
        os.makedirs(server.home("many"))
        for i in range(MANY):
            open(server.home("many", "entry number %05d with a long name.txt" % i), "w").close()

    # How clients send ABOR: as a plain line; as ftplib does, the whole line as urgent data;
    # and as Telnet clients do, IAC IP then IAC DM as urgent data, then the line. Urgent data
    # the server does not read in line leaves the line cut, and no reply comes.
    FORMS = {
        "plain": lambda client: client.send("ABOR"),
        "urgent line": lambda client: client.send_urgent(b"ABOR\r\n"),
        "telnet": lambda client: (client.sock.sendall(b"\xff\xf4\xff"),
                                  client.send_urgent(b"\xf2"), client.send("ABOR")),
    }

    def start_download(self, client):
        data = self.passive_data(client, receive_buffer=4096)
        self.assertRegex(self.cmd(client, "RETR big.bin"), "^150 ")
        self.assertTrue(data.recv(1024))

    def start_listing(self, client):
        self.passive_data(client, receive_buffer=4096)
        self.assertRegex(self.cmd(client, "LIST many"), "^150 ")

    def start_upload(self, client):
        data = self.passive_data(client)
        self.addCleanup(lambda: os.path.exists(self.server.home("cut.bin"))
                        and os.remove(self.server.home("cut.bin")))
        self.assertRegex(self.cmd(client, "STOR cut.bin"), "^150 ")
        data.sendall(b"x" * 10_000)

    def test_abor_with_and_without_a_transfer(self):
        transfers = {"download": self.start_download, "listing": self.start_listing,
                     "upload": self.start_upload, "none": None}
        for form, send_abor in self.FORMS.items():
            for kind, start in transfers.items():
                with self.subTest(form=form, transfer=kind):
                    client = self.raw()
                    if start:
                        start(client)
                    send_abor(client)
                    if start:
                        # The transfer's own reply first, then the one to ABOR.
                        self.assertRegex(client.reply(), "^426 ")
                        self.assertRegex(client.reply(), "^22[56] ")
                    else:
                        self.assertRegex(client.reply(), "^225 ")
                    self.assertRegex(client.cmd("NOOP"), "^200 ")
                    client.close()


if __name__ == "__main__":
    unittest.main()
