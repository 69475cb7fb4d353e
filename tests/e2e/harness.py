"""Starts the real dualserv program for end-to-end tests.

Every test gets its own temporary settings file, drive root and HTTP folder, and ports that the
operating system picks (port 0): the program prints the ports it bound on stderr.
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

DUALSERV_BIN = os.environ.get("DUALSERV_BIN", "dualserv")
# The address is printed as is: "127.0.0.1:21", and an IPv6 one either bracketed ("[::]:21") or
# bare (":::21"); the port is what follows the last colon.
LISTEN_LINE = re.compile(r"^(FTP|HTTP) listening on (\[[0-9A-Fa-f:.]+\]|[0-9A-Fa-f:.]+):(\d+)$")
START_TIMEOUT = 20.0
# Replies show physical paths (/C:/TEMP/...) rather than the home as "/".
PHYSICAL_VIEW = ["CwdCheck", "CdupHome"]


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def toml_value(value):
    """A setting's value as TOML: strings quoted, flags as true and false, numbers as they are."""
    if isinstance(value, str):
        return toml_string(value)
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


class DualServ:
    """A running `dualserv --headless` with its own settings, drive root and HTTP folder.

    Use as a context manager. `ftp_port`/`http_port` are the bound ports, `drive` the host folder
    behind drive C:, `http_folder` the folder served over HTTP, `stdout_lines()` the request log.
    """

    def __init__(self, accounts=None, options=None, ftp_settings=None, http=True, extra_args=(),
                 settings_text=None, env=None, preexec_fn=None, http_settings=None):
        self.tmp = tempfile.mkdtemp(prefix="dualserv-e2e-")
        self.drive = os.path.join(self.tmp, "C")
        os.makedirs(os.path.join(self.drive, "TEMP"))
        self.http_folder = os.path.join(self.tmp, "www")
        os.makedirs(self.http_folder)
        self.config = os.path.join(self.tmp, "dualserv.toml")
        if settings_text is None:
            settings_text = self._settings(accounts or {}, options, ftp_settings or {},
                                           http_settings or {})
        with open(self.config, "w") as f:
            f.write(settings_text)
        self.args = [DUALSERV_BIN, "--headless", "--config", self.config, "--ftp-port", "0"]
        # The HTTP server always runs, on a free port (it ends the program when it cannot
        # listen); `http` only says whether start() waits for it.
        self.args += ["--http-port", "0", "--http-folder", self.http_folder]
        self.args += list(extra_args)
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.preexec_fn = preexec_fn  # runs in the child before dualserv, say to set limits
        self.proc = None
        self.ftp_port = None
        self.http_port = None
        self.stderr_lines = []
        self._stdout = []
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._want_http = http

    def _settings(self, accounts, options, ftp_settings, http_settings):
        # IPv4 loopback unless the test picks another address (say "::" for both stacks).
        lines = ["[ftp]"]
        if "address" not in ftp_settings:
            lines.append('address = "127.0.0.1"')
        if options is not None:
            lines.append("options = [" + ", ".join(toml_string(o) for o in options) + "]")
        for key, value in ftp_settings.items():
            lines.append(f"{key} = {toml_value(value)}")
        lines += ["", "[ftp.drives]", f"C = {toml_string(self.drive)}", "", "[ftp.accounts]"]
        for user, account in accounts.items():
            lines.append(f"{toml_string(user)} = {account_value(account)}")
        lines += ["", "[http]", 'address = "127.0.0.1"']
        lines += [f"{key} = {toml_value(value)}" for key, value in http_settings.items()]
        return "\n".join(lines) + "\n"

    def sanitized(self):
        """Whether the running program is a sanitizer build. Two things cannot be tested on one:
        its resident size (the allocator keeps freed memory in quarantine), and running it out of
        descriptors (UBSan's vptr check reads each object through a pipe(2), which cannot open
        then, and reports every object it checks as broken)."""
        with open("/proc/%d/maps" % self.proc.pid) as f:
            return "libasan" in f.read()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self, wait_ready=True):
        """Starts the program; with wait_ready, waits until it reported its ports."""
        self.proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.env, cwd=self.tmp,
                                     preexec_fn=self.preexec_fn)
        self._readers = [threading.Thread(target=self._read_stderr, daemon=True),
                         threading.Thread(target=self._read_stdout, daemon=True)]
        for reader in self._readers:
            reader.start()
        if wait_ready and not self._ready.wait(START_TIMEOUT):
            self.stop()
            raise RuntimeError("dualserv did not report its ports: " + "".join(self.stderr_lines))

    def _read_stderr(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._lock:
                self.stderr_lines.append(line)
            m = LISTEN_LINE.match(line)
            if m and m.group(1) == "FTP":
                self.ftp_port = int(m.group(3))
            elif m and m.group(1) == "HTTP":
                self.http_port = int(m.group(3))
            if self.ftp_port and (self.http_port or not self._want_http):
                self._ready.set()
        self._ready.set()

    def _read_stdout(self):
        for raw in self.proc.stdout:
            with self._lock:
                self._stdout.append(raw.decode("latin-1").rstrip("\n"))

    def stdout_lines(self):
        with self._lock:
            return list(self._stdout)

    def wait_for_stdout(self, count, timeout=10.0):
        """Waits until at least `count` log lines arrived; returns them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.stdout_lines()
            if len(lines) >= count:
                return lines
            time.sleep(0.02)
        return self.stdout_lines()

    def wait_for_stdout_line(self, prefix, timeout=10.0):
        """Waits until a log line starts with `prefix`; returns the lines that do (or [])."""
        deadline = time.monotonic() + timeout
        while True:
            found = [line for line in self.stdout_lines() if line.startswith(prefix)]
            if found or time.monotonic() >= deadline:
                return found
            time.sleep(0.05)

    def wait_for_stderr(self, pattern, timeout=10.0):
        """Waits until a stderr line matches the regular expression; returns the match or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for line in self.stderr_lines:
                    m = re.search(pattern, line)
                    if m:
                        return m
            if self.proc.poll() is not None and self._ready.is_set():
                break
            time.sleep(0.02)
        with self._lock:
            return next((m for m in (re.search(pattern, l) for l in self.stderr_lines) if m), None)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            for reader in self._readers:
                reader.join(5)
            self.proc.stdout.close()
            self.proc.stderr.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def home(self, *parts):
        """Host path of a file below the default home directory C:\\TEMP\\."""
        return os.path.join(self.drive, "TEMP", *parts)


def account_value(account):
    """The settings value of an account: a password (the plain form), or a dict with "password"
    and any of "home" and "write" (the table form)."""
    if isinstance(account, str):
        return toml_string(hash_password(account))
    fields = ["hash = " + toml_string(hash_password(account["password"]))]
    if "home" in account:
        fields.append("home = " + toml_string(account["home"]))
    if "write" in account:
        fields.append("write = " + ("true" if account["write"] else "false"))
    return "{ " + ", ".join(fields) + " }"


_hash_cache = {}


def hash_password(password):
    """A crypt(3) hash of the password, made by the system's mkpasswd (yescrypt)."""
    if password not in _hash_cache:
        out = subprocess.run(["mkpasswd", "-m", "yescrypt", "--stdin"], input=password.encode(),
                             capture_output=True, check=True)
        _hash_cache[password] = out.stdout.decode().strip()
    return _hash_cache[password]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
