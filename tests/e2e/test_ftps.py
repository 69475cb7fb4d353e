"""FTPS with real clients: curl (explicit with --ssl-reqd, implicit ftps://, CCC refused), lftp mirroring a folder tree both ways, Python's ftplib (passive and active), and openssl s_client for the
protocol versions. Files of 0 bytes, 1 byte, 100,000 bytes and 100 MB cross byte for byte both
ways. The passive port of a protected session gives a stranger nothing; tls = "required"
refuses plain logins and plain transfers; clients that drop a handshake or a download half way
leave the server serving others; a settings reload keeps TLS."""

import ftplib
import io
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import unittest

from tls_tools import ResumingFtpTls, TestCertificate, TlsDualServ
from transfer_tools import CLIENT_TIMEOUT, make_file, run, sha256_of

USER = "secure"
PASSWORD = "tls-secret"
SIZES = [0, 1, 100_000, 100 * 1024 * 1024]


def start_server(certificate, **ftp_settings):
    server = TlsDualServ(certificate, accounts={USER: PASSWORD}, http=False,
                         ftp_settings=ftp_settings)
    server.start()
    return server


class FtpsTestCase(unittest.TestCase):
    SETTINGS = {"implicit_tls_port": 0}

    @classmethod
    def setUpClass(cls):
        cls.certificate = TestCertificate()
        cls.addClassCleanup(cls.certificate.remove)
        cls.server = start_server(cls.certificate, **cls.SETTINGS)
        cls.addClassCleanup(cls.server.stop)

    def local_folder(self):
        folder = tempfile.mkdtemp(prefix="dualserv-ftps-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def ftplib_client(self, client_class=ResumingFtpTls):
        client = client_class(context=self.certificate.client_context(), timeout=CLIENT_TIMEOUT)
        client.connect("127.0.0.1", self.server.ftp_port)
        self.addCleanup(client.close)
        client.auth()
        client.login(USER, PASSWORD)
        client.prot_p()
        return client

    def assert_serves_others(self):
        client = self.ftplib_client()
        self.assertEqual(client.nlst(), client.nlst())
        client.quit()


class CurlTest(FtpsTestCase):
    def curl(self, *args):
        return run(["curl", "--silent", "--show-error", "--max-time", str(CLIENT_TIMEOUT),
                    "--cacert", self.certificate.cert, "--user", "%s:%s" % (USER, PASSWORD)]
                   + list(args))

    def test_files_cross_byte_for_byte_both_ways(self):
        local = self.local_folder()
        for size in SIZES:
            with self.subTest(size=size):
                source = os.path.join(local, "up-%d" % size)
                make_file(source, size, seed=size)
                name = "curl-%d.bin" % size
                self.curl("--ssl-reqd", "--upload-file", source,
                          "ftp://127.0.0.1:%d/%s" % (self.server.ftp_port, name))
                self.assertEqual(sha256_of(self.server.home(name)), sha256_of(source))
                copy = os.path.join(local, "down-%d" % size)
                self.curl("--ssl-reqd", "ftp://127.0.0.1:%d/%s" % (self.server.ftp_port, name),
                          "--output", copy)
                self.assertEqual(sha256_of(copy), sha256_of(source))
                os.remove(self.server.home(name))

    def test_implicit_tls(self):
        self.assertIsNotNone(self.server.ftps_port)
        local = self.local_folder()
        source = os.path.join(local, "source")
        make_file(source, 300_000, seed=3)
        url = "ftps://127.0.0.1:%d/implicit.bin" % self.server.ftps_port
        self.curl("--upload-file", source, url)
        self.addCleanup(os.remove, self.server.home("implicit.bin"))
        copy = os.path.join(local, "copy")
        self.curl(url, "--output", copy)
        self.assertEqual(sha256_of(copy), sha256_of(source))

    def test_clear_command_channel_is_refused(self):
        done = subprocess.run(["curl", "--silent", "--show-error", "--verbose", "--max-time", "30",
                               "--cacert", self.certificate.cert, "--user",
                               "%s:%s" % (USER, PASSWORD), "--ssl-reqd", "--ftp-ssl-ccc",
                               "ftp://127.0.0.1:%d/" % self.server.ftp_port],
                              capture_output=True, timeout=CLIENT_TIMEOUT)
        self.assertIn(b"< 533 CCC refused", done.stderr)


class LftpTest(FtpsTestCase):
    def lftp(self, commands):
        script = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
                  "set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                  "set ssl:ca-file %s; set ssl:check-hostname no; "
                  "open -u %s,%s -p %d 127.0.0.1; %s"
                  % (self.certificate.cert, USER, PASSWORD, self.server.ftp_port, commands))
        return run(["lftp", "-c", script])

    def test_mirror_both_ways(self):
        source = os.path.join(self.local_folder(), "tree")
        for index, folder in enumerate(["", "a", "a/b", "c d"]):
            os.makedirs(os.path.join(source, folder), exist_ok=True)
            for size in (0, 1, 70_000 + index):
                make_file(os.path.join(source, folder, "f%d-%d" % (index, size)), size, index)
        self.lftp('mirror -R "%s" mirrored' % source)
        self.addCleanup(shutil.rmtree, self.server.home("mirrored"), True)
        copy = os.path.join(self.local_folder(), "copy")
        self.lftp('mirror mirrored "%s"' % copy)
        for root in (self.server.home("mirrored"), copy):
            self.assertEqual(tree_digests(root), tree_digests(source))


def tree_digests(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = sha256_of(path)
    return found


class FtplibTest(FtpsTestCase):
    def test_store_retrieve_and_list(self):
        client = self.ftplib_client()
        content = os.urandom(250_000)
        client.storbinary("STOR lib.bin", io.BytesIO(content))
        self.addCleanup(os.remove, self.server.home("lib.bin"))
        received = io.BytesIO()
        client.retrbinary("RETR lib.bin", received.write)
        self.assertEqual(received.getvalue(), content)
        facts = dict(client.mlsd())
        self.assertEqual(facts["lib.bin"]["size"], str(len(content)))
        client.set_pasv(False)  # active: the server connects, and is still the TLS server
        received = io.BytesIO()
        client.retrbinary("RETR lib.bin", received.write)
        self.assertEqual(received.getvalue(), content)
        client.quit()

    def test_data_connection_must_resume_the_session(self):
        # Plain FTP_TLS opens its data connections with a fresh TLS session.
        client = self.ftplib_client(ftplib.FTP_TLS)
        with self.assertRaises((ssl.SSLError, OSError, EOFError)):
            client.nlst()
        with self.assertRaisesRegex(ftplib.error_temp, "^425 .*TLS session of data connection "
                                    "not resumed"):
            client.getresp()


class NoReuseCheckTest(FtpsTestCase):
    SETTINGS = {"require_tls_session_reuse": False}

    def test_fresh_session_on_data_connection_is_served(self):
        client = self.ftplib_client(ftplib.FTP_TLS)
        client.storbinary("STOR fresh.bin", io.BytesIO(b"fresh"))
        self.addCleanup(os.remove, self.server.home("fresh.bin"))
        self.assertEqual(client.nlst(), ["fresh.bin"])
        client.quit()


class ProtocolVersionTest(FtpsTestCase):
    def s_client(self, version):
        # SECLEVEL 0 lets the client offer the old versions, so the refusal is the server's.
        done = subprocess.run(["openssl", "s_client", "-starttls", "ftp", "-connect",
                               "127.0.0.1:%d" % self.server.ftp_port, version,
                               "-cipher", "DEFAULT@SECLEVEL=0", "-CAfile", self.certificate.cert],
                              input=b"QUIT\r\n", capture_output=True, timeout=CLIENT_TIMEOUT)
        return done.returncode == 0 and b"Cipher is (NONE)" not in done.stdout

    def test_only_tls_1_2_and_1_3_are_accepted(self):
        for version, accepted in [("-tls1", False), ("-tls1_1", False), ("-tls1_2", True),
                                  ("-tls1_3", True)]:
            with self.subTest(version=version):
                self.assertEqual(self.s_client(version), accepted)
        self.assert_serves_others()


class PassivePortTest(FtpsTestCase):
    def test_stranger_gets_nothing_and_the_transfer_completes(self):
        with open(self.server.home("private.txt"), "wb") as f:
            f.write(b"private")
        self.addCleanup(os.remove, self.server.home("private.txt"))
        client = self.ftplib_client()
        host, port = client.makepasv()
        stranger = socket.create_connection((host, port), timeout=10,
                                            source_address=("127.0.0.2", 0))
        self.addCleanup(stranger.close)
        self.assertEqual(stranger.recv(100), b"")
        received = io.BytesIO()
        client.sendcmd("TYPE I")
        data, _ = ftplib.FTP.ntransfercmd(client, "RETR private.txt")
        data = client.context.wrap_socket(data, server_hostname="127.0.0.1",
                                          session=client.sock.session)
        # the rightful client's passive connection: already open before RETR went
        received.write(read_all(data))
        data.close()
        self.assertEqual(received.getvalue(), b"private")
        self.assertEqual(client.voidresp()[:3], "226")


def read_all(connection):
    chunks = []
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


class RequiredPolicyTest(FtpsTestCase):
    SETTINGS = {"tls": "required"}

    def test_plain_login_and_plain_transfer_are_refused(self):
        plain = ftplib.FTP(timeout=CLIENT_TIMEOUT)
        plain.connect("127.0.0.1", self.server.ftp_port)
        self.addCleanup(plain.close)
        with self.assertRaisesRegex(ftplib.error_perm, "^530 TLS required"):
            plain.login(USER, PASSWORD)
        client = self.ftplib_client()
        client.prot_c()
        with self.assertRaisesRegex(ftplib.error_perm, "^521 Data connections must be protected"):
            client.nlst()
        client.prot_p()
        self.assertEqual(client.nlst(), [])


class DroppedClientsTest(FtpsTestCase):
    def test_drop_in_handshake_and_in_download(self):
        raw = socket.create_connection(("127.0.0.1", self.server.ftp_port), timeout=10)
        raw.recv(100)
        raw.sendall(b"AUTH TLS\r\n")
        self.assertTrue(raw.recv(100).startswith(b"234 "))
        raw.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
        raw.close()
        self.assert_serves_others()

        make_file(self.server.home("large.bin"), 50 * 1024 * 1024, seed=9)
        self.addCleanup(os.remove, self.server.home("large.bin"))
        client = self.ftplib_client()
        data = client.transfercmd("RETR large.bin")
        data.recv(65536)
        data.close()
        client.sock.close()
        self.assert_serves_others()


class ReloadTest(FtpsTestCase):
    def test_settings_reload_keeps_tls(self):
        before = self.ftplib_client()
        self.server.proc.send_signal(signal.SIGHUP)
        self.assertIsNotNone(self.server.wait_for_stderr("settings reloaded"))
        self.assertEqual(before.nlst(), [])  # a session protected before the reload
        self.assert_serves_others()  # and new ones after it


if __name__ == "__main__":
    unittest.main()
