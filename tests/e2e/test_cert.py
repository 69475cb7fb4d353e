"""`dualserv cert` as a newcomer would use it: make the certificate, then serve HTTPS with it."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import DUALSERV_BIN, DualServ
from tls_tools import TIMEOUT


def cert(config, *args):
    return subprocess.run([DUALSERV_BIN, "cert", "--config", config, *args],
                          capture_output=True, text=True, timeout=TIMEOUT)


def read(path):
    with open(path) as f:
        return f.read()


class CertTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dualserv-cert-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.folder = os.path.join(self.tmp, "settings")
        os.mkdir(self.folder)
        self.config = os.path.join(self.folder, "dualserv.toml")
        with open(self.config, "w") as f:
            f.write('# my server\n[http]\naddress = "127.0.0.1"  # loopback only\n')
        self.cert = os.path.join(self.folder, "cert.pem")
        self.key = os.path.join(self.folder, "key.pem")

    def test_made_files_serve_https_that_curl_trusts(self):
        made = cert(self.config, "127.0.0.1")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("curl --cacert " + self.cert, made.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.key).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.cert).st_mode), 0o644)
        self.assertIn("BEGIN CERTIFICATE", read(self.cert))
        settings = read(self.config)
        self.assertTrue(settings.startswith(
            '# my server\n[http]\naddress = "127.0.0.1"  # loopback only\n'), settings)
        self.assertIn('[tls]\ncertificate = "%s"\nkey = "%s"\n' % (self.cert, self.key), settings)

        server = DualServ(extra_args=["--config", self.config, "--https-port", "0"])
        self.addCleanup(server.stop)
        with open(os.path.join(server.http_folder, "page.html"), "w") as f:
            f.write("trusted\n")
        server.start()
        found = server.wait_for_stderr(r"^HTTPS listening on 127\.0\.0\.1:(\d+)$")
        self.assertIsNotNone(found, server.stderr_lines)
        done = subprocess.run(["curl", "-s", "--fail", "--max-time", str(TIMEOUT), "--cacert",
                               self.cert, "https://127.0.0.1:%s/page.html" % found.group(1)],
                              capture_output=True, text=True, timeout=TIMEOUT + 5)
        self.assertEqual(done.stdout, "trusted\n", done.stderr)

    def test_existing_files_are_replaced_only_with_force(self):
        self.assertEqual(cert(self.config, "127.0.0.1").returncode, 0)
        first = read(self.cert), read(self.key), read(self.config)
        refused = cert(self.config, "127.0.0.1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn(self.cert + " exists; --force replaces it", refused.stderr)
        self.assertEqual((read(self.cert), read(self.key), read(self.config)), first)

        forced = cert(self.config, "--force", "localhost")
        self.assertEqual(forced.returncode, 0, forced.stderr)
        self.assertNotEqual(read(self.cert), first[0])
        self.assertNotEqual(read(self.key), first[1])
        self.assertEqual(read(self.config), first[2])  # the same files, named once
        listed = subprocess.run(["openssl", "x509", "-noout", "-ext", "subjectAltName", "-in",
                                 self.cert], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn("DNS:localhost", listed.stdout)

    def test_host_defaults_to_this_machine(self):
        made = cert(self.config)
        self.assertEqual(made.returncode, 0, made.stderr)
        subject = subprocess.run(["openssl", "x509", "-noout", "-subject", "-in", self.cert],
                                 capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn("CN = " + os.uname().nodename, subject.stdout)

    def test_a_broken_settings_file_changes_nothing(self):
        with open(self.config, "w") as f:
            f.write("[http\n")
        refused = cert(self.config, "127.0.0.1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("nothing was changed", refused.stderr)
        self.assertFalse(os.path.exists(self.cert) or os.path.exists(self.key))


if __name__ == "__main__":
    unittest.main()
