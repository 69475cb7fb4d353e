"""`cmake --install` into a staging folder (DESTDIR): the files it puts where, a settings file
that a reinstall keeps, a unit that systemd-analyze accepts and that matches the settings, and
the unit's command line run by hand as an unprivileged user, serving FTP and HTTP."""

import configparser
import os
import pwd
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
import urllib.request

from harness import DUALSERV_BIN, LISTEN_LINE, hash_password
from rawftp import RawFtp

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(DUALSERV_BIN)))
PREFIX = "/usr/local"
UNIT = PREFIX + "/lib/systemd/system/dualserv.service"
SETTINGS = "/etc/dualserv/dualserv.toml"


def service_section(path):
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(path)
    return unit["Service"]


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "cmake_install.cmake")),
                     "no build folder beside the program")
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.mkdtemp(prefix="dualserv-install-")
        os.chmod(cls.stage, 0o755)  # the unprivileged user below reaches the program through it
        cls.install()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, ignore_errors=True)

    @classmethod
    def install(cls):
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX],
                              env=dict(os.environ, DESTDIR=cls.stage), capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    def staged(self, path):
        return self.stage + path

    def test_files_and_a_kept_settings_file(self):
        for path, mode in ((PREFIX + "/bin/dualserv", 0o755), (PREFIX + "/bin/nicaddr", 0o755),
                           (PREFIX + "/lib/dualserv/libdualserv_window.so", None),
                           (UNIT, 0o644), (SETTINGS, 0o600),
                           ("/srv/dualserv/www/index.html", 0o644)):
            with self.subTest(path):
                self.assertTrue(os.path.isfile(self.staged(path)))
                if mode is not None:
                    self.assertEqual(os.stat(self.staged(path)).st_mode & 0o7777, mode)
        self.assertTrue(os.path.isdir(self.staged("/srv/dualserv/ftp")))

        with open(self.staged(SETTINGS), "a") as f:
            f.write("# changed by the administrator\n")
        self.assertIn("Kept as it is: " + self.staged(SETTINGS), self.install())
        with open(self.staged(SETTINGS)) as f:
            self.assertTrue(f.read().endswith("# changed by the administrator\n"))

    def test_unit_is_accepted_and_matches_the_settings(self):
        service = service_section(self.staged(UNIT))
        expected = {
            "User": "dualserv", "AmbientCapabilities": "CAP_NET_BIND_SERVICE",
            "CapabilityBoundingSet": "CAP_NET_BIND_SERVICE", "NoNewPrivileges": "true",
            "ProtectSystem": "strict", "PrivateTmp": "true", "ProtectHome": "true",
            "Restart": "on-failure", "ExecReload": "/bin/kill -HUP $MAINPID",
        }
        for key, value in expected.items():
            self.assertEqual(service.get(key), value, key)
        start = shlex.split(service["ExecStart"])
        self.assertEqual(start, [PREFIX + "/bin/dualserv", "--headless", "--config", SETTINGS])
        # The one folder the service may write is the FTP drive of its settings.
        with open(self.staged(SETTINGS)) as f:
            drive = re.search(r'^C = "([^"]+)"$', f.read(), re.M).group(1)
        self.assertEqual(service["ReadWritePaths"], drive)

        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            self.skipTest("systemd-analyze is not installed")
        # Checked where it is staged: only the program's path differs.
        unit_copy = os.path.join(self.stage, "dualserv.service")
        with open(self.staged(UNIT)) as f:
            text = f.read().replace(start[0], self.staged(start[0]))
        with open(unit_copy, "w") as f:
            f.write(text)
        verify = subprocess.run([analyze, "verify", unit_copy], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)

    def test_the_units_command_serves_as_an_unprivileged_user(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to change user")
        nobody = pwd.getpwnam("nobody")
        drive = os.path.join(self.stage, "service-ftp")
        os.mkdir(drive)
        os.chown(drive, nobody.pw_uid, nobody.pw_gid)
        settings = os.path.join(self.stage, "service.toml")
        with open(self.staged(SETTINGS)) as f:
            text = f.read()
        text = (text.replace('"/srv/dualserv/ftp"', '"%s"' % drive)
                .replace('"/srv/dualserv/www"', '"%s"' % self.staged("/srv/dualserv/www"))
                .replace('"/var/log/dualserv/xferlog"', '"%s/xferlog"' % drive)
                .replace("[ftp]\n", '[ftp]\naddress = "127.0.0.1"\n')
                .replace("[http]\n", '[http]\naddress = "127.0.0.1"\n')
                .replace("[ftp.accounts]\n",
                         '[ftp.accounts]\nalice = { hash = "%s", home = "C:\\\\alice" }\n'
                         % hash_password("alice-pw")))
        with open(settings, "w") as f:
            f.write(text)
        os.chown(settings, nobody.pw_uid, nobody.pw_gid)
        os.chmod(settings, 0o600)

        start = shlex.split(service_section(self.staged(UNIT))["ExecStart"])
        start = [self.staged(start[0])] + start[1:]
        start[start.index(SETTINGS)] = settings
        proc = subprocess.Popen(
            ["setpriv", "--reuid", str(nobody.pw_uid), "--regid", str(nobody.pw_gid),
             "--clear-groups", "--inh-caps=-all", *start, "--ftp-port", "0", "--http-port", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.terminate)
        ports = {}
        for line in proc.stderr:
            match = LISTEN_LINE.match(line.rstrip("\n"))
            if match:
                ports[match.group(1)] = int(match.group(3))
            if len(ports) == 2:
                break
        self.assertEqual(set(ports), {"FTP", "HTTP"})

        with urllib.request.urlopen("http://127.0.0.1:%d/index.html" % ports["HTTP"],
                                    timeout=10) as page:
            self.assertIn(b"dualserv is running", page.read())
        with RawFtp(ports["FTP"]) as client:
            client.reply()
            client.cmd("USER alice")
            self.assertEqual(client.cmd("PASS alice-pw"), "230 User alice logged in.")
        home = os.stat(os.path.join(drive, "alice"))
        self.assertEqual(home.st_uid, nobody.pw_uid, "the home was made as the service user")


if __name__ == "__main__":
    unittest.main()
