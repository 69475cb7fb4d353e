"""What the benchmark scripts share: free loopback ports, waiting for a server, the MD5-crypt
hash, the folder that is both dualserv's drive and a temporary vsftpd user's home, starting
dualserv headless from a settings file of the script's own, the peers (vsftpd for local users,
nginx) and their clients (an FTP control connection, curl, wrk), and what a server
costs (CPU seconds of its processes, PSS)."""

import os
import queue
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time

GIB = 1 << 30
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# wrk's load for short requests: two threads, 32 connections, each closed after one answer.
WRK_CLOSE = ["-t2", "-c32", "-H", "Connection: close"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def wait_for_server(proc, port, name):
    """Waits for `proc` to listen on `port`; ends it when it does not."""
    try:
        wait_for_port(port)
        if proc.poll() is not None:
            raise RuntimeError("%s ended" % name)
    except RuntimeError:
        proc.kill()
        proc.wait()
        raise RuntimeError("%s did not start" % name)


def md5crypt(password):
    """An MD5-crypt ($1$) hash, which dualserv's settings and a local user for vsftpd share."""
    out = subprocess.run(["openssl", "passwd", "-1", "-stdin"], input=password.encode(),
                         capture_output=True, check=True)
    return out.stdout.decode().strip()


def make_shared_ftp_home(prefix, user, password):
    """A temporary folder whose drive C has a TEMP folder that is both dualserv's C:\\TEMP\\ and
    the home of a new local user for vsftpd (needs root). Returns the folder, the drive, the home
    and the password's MD5-crypt hash; remove_shared_ftp_home undoes it."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    os.chmod(tmp, 0o755)
    drive = os.path.join(tmp, "C")
    home = os.path.join(drive, "TEMP")
    os.makedirs(home)
    os.chmod(drive, 0o755)
    hashed = md5crypt(password)
    subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/bash", "-p", hashed, user],
                   check=True)
    shutil.chown(home, user)
    return tmp, drive, home, hashed


def remove_shared_ftp_home(tmp, user):
    subprocess.run(["userdel", user], check=False)
    shutil.rmtree(tmp, ignore_errors=True)


def make_file(path, size):
    """A file of `size` random bytes: real blocks on disk, unlike a sparse file."""
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for offset in range(0, size, len(block)):
            f.write(block[:size - offset])


def start_dualserv(binary, tmp, settings, server="FTP", extra=(), stdout=subprocess.DEVNULL):
    """Starts dualserv headless with `settings` (TOML text) on system-chosen ports; returns the
    process and the port of `server` ("FTP" or "HTTP")."""
    proc, ports = start_dualserv_listening(binary, tmp, settings, (server,), extra, stdout)
    return proc, ports[server]


def start_dualserv_listening(binary, tmp, settings, servers, extra=(),
                             stdout=subprocess.DEVNULL, timeout=10.0):
    """Starts dualserv as start_dualserv does; returns the process and the port of each of
    `servers` ("FTP", "HTTP", "HTTPS"), as its "... listening on ADDR:PORT" lines tell."""
    config = os.path.join(tmp, "dualserv.toml")
    with open(config, "w") as f:
        f.write(settings)
    # Never the default HTTP folder, the program's own: it holds the build. `extra` may name
    # another (the last --http-folder counts).
    empty = os.path.join(tmp, "empty-www")
    os.makedirs(empty, exist_ok=True)
    proc = subprocess.Popen([binary, "--headless", "--config", config, "--ftp-port", "0",
                             "--http-port", "0", "--http-folder", empty, *extra],
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            text=True)
    # Read on a thread for the server's whole life: a full pipe would stall it, and a server
    # that never prints one of the lines must not hang the script.
    lines = queue.Queue()

    def drain():
        for line in proc.stderr:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=drain, daemon=True).start()
    ports, seen = {}, []
    deadline = time.monotonic() + timeout
    while len(ports) < len(servers):
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            line = None
        if line is None:
            proc.kill()
            proc.wait()
            missing = [name for name in servers if name not in ports]
            raise RuntimeError("dualserv did not start %s; it said:\n%s"
                               % (" and ".join(missing), "".join(seen[-20:])))
        seen.append(line)
        for name in servers:
            if line.startswith(name + " listening on "):
                ports[name] = int(line.rsplit(":", 1)[1])
    return proc, ports


def start_vsftpd(tmp, home, options=()):
    """vsftpd on a system-chosen loopback port for local users, who start in `home`, without
    connection limits or login delays; `options` are more vsftpd.conf lines. Returns the process
    and the port."""
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    port = free_port()
    config = os.path.join(tmp, "vsftpd.conf")
    with open(config, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
            "pam_service_name=vsftpd", "seccomp_sandbox=NO", "xferlog_enable=NO",
            "max_clients=0", "max_per_ip=0", "delay_failed_login=0", "delay_successful_login=0",
            "secure_chroot_dir=/var/run/vsftpd/empty", "local_root=" + home, *options, ""]))
    proc = subprocess.Popen(["vsftpd", config], stdin=subprocess.DEVNULL)
    wait_for_server(proc, port, "vsftpd")
    return proc, port


def start_nginx(tmp, www, port, tls=None):
    """nginx serving `www` on a loopback port with sendfile, as root so that its workers read the
    folder as nobody; over TLS 1.2+ when `tls` names a certificate and its key."""
    config = os.path.join(tmp, "nginx.conf")
    temp = os.path.join(tmp, "nginx-temp")
    os.makedirs(temp)
    listen = "listen 127.0.0.1:%d;" % port
    if tls:
        listen = ("listen 127.0.0.1:%d ssl;\n        ssl_certificate %s;\n"
                  "        ssl_certificate_key %s;\n        ssl_protocols TLSv1.2 TLSv1.3;"
                  % (port, *tls))
    with open(config, "w") as f:
        f.write("""
worker_processes auto;
daemon off;
pid %(tmp)s/nginx.pid;
error_log %(tmp)s/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log %(tmp)s/nginx-access.log;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path %(temp)s/body;
    proxy_temp_path %(temp)s/proxy;
    fastcgi_temp_path %(temp)s/fastcgi;
    uwsgi_temp_path %(temp)s/uwsgi;
    scgi_temp_path %(temp)s/scgi;
    default_type application/octet-stream;
    server {
        %(listen)s
        root %(www)s;
    }
}
""" % {"tmp": tmp, "temp": temp, "www": www, "listen": listen})
    proc = subprocess.Popen(["nginx", "-c", config], stdin=subprocess.DEVNULL)
    wait_for_server(proc, port, "nginx")
    return proc


class FtpControl:
    """A raw control connection, logged in; protected by TLS (AUTH TLS, PBSZ 0, PROT P) when
    given an ssl.SSLContext."""

    def __init__(self, port, user, password, tls=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.pending = b""
        self.reply()
        if tls:
            self.expect("AUTH TLS", "234")
            self.sock = tls.wrap_socket(self.sock, server_hostname="127.0.0.1")
            self.expect("PBSZ 0", "200")
            self.expect("PROT P", "200")
        self.cmd("USER " + user)
        self.expect("PASS " + password, "230")

    def reply(self):
        while True:
            while b"\r\n" not in self.pending:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise ConnectionError("closed")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\r\n", 1)
            if line[3:4] == b" ":
                return line.decode("latin-1")

    def cmd(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()

    def expect(self, line, code):
        answer = self.cmd(line)
        if not answer.startswith(code):
            raise RuntimeError("%s answered %r" % (line.split()[0], answer))
        return answer

    def close(self):
        self.sock.close()


def curl_ftp(port, user, password, remote, upload=None, options=()):
    """One passive RETR of `remote` (to nowhere), or STOR of the file `upload` as `remote`."""
    url = "ftp://127.0.0.1:%d/%s" % (port, remote)
    args = ["curl", "--silent", "--show-error", "--user", user + ":" + password, *options]
    args += ["--upload-file", upload, url] if upload else [url, "--output", "/dev/null"]
    subprocess.run(args, check=True, timeout=600)


def download_rate(url, size, options=(), downloads=3):
    """The median MB/s of a few curl downloads of `url`, `size` bytes each: one alone swings by a
    third with where the scheduler puts the two ends of the transfer."""
    rates = []
    for _ in range(downloads):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w",
                              "%{speed_download} %{size_download}", *options, url],
                             capture_output=True, text=True, timeout=300,
                             check=True).stdout.split()
        if int(out[1]) != size:
            raise RuntimeError("download cut short at %s bytes" % out[1])
        rates.append(float(out[0]) / 1e6)
    return statistics.median(rates)


def wrk_rate(url, seconds, options=WRK_CLOSE):
    """Requests per second that wrk reaches on `url`; error answers stop the benchmark."""
    out = subprocess.run(["wrk", *options, "-d%ds" % seconds, url], capture_output=True,
                         text=True, timeout=seconds + 60, check=True).stdout
    if "Non-2xx" in out:
        raise RuntimeError("error answers:\n" + out)
    errors = re.search(r"Socket errors: (.*)", out)
    if errors:
        print("  wrk socket errors on %s: %s" % (url, errors.group(1)), flush=True)
    return float(re.search(r"Requests/sec:\s*([\d.]+)", out).group(1))


def process_tree(root):
    """The root process and every live descendant."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo += children.get(pid, [])
    return tree


def pss_kib(root):
    """The proportional set size of a server, summed over all its processes."""
    total = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_by_process(root):
    """CPU seconds of the server's live processes, by process id."""
    seconds = {}
    for pid in process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            seconds[pid] = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        except OSError:
            pass
    return seconds


class CpuMeter(threading.Thread):
    """Samples the server's processes while a transfer runs, so that the CPU time of session
    processes that end with the transfer (forking servers) is counted too."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.start_seconds = cpu_by_process(root)
        self.last_seconds = dict(self.start_seconds)
        self.running = True

    def run(self):
        while self.running:
            self.last_seconds.update(cpu_by_process(self.root))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.join()
        self.last_seconds.update(cpu_by_process(self.root))
        return sum(seconds - self.start_seconds.get(pid, 0.0)
                   for pid, seconds in self.last_seconds.items())


class CpuAccount:
    """The CPU time of a server and of every process it forks, ended ones included, counted in
    nanoseconds by a cpuacct control group of its own. Clock ticks (10 ms) are too coarse for a
    transfer that costs a tenth of a second."""

    ROOT = "/sys/fs/cgroup/cpuacct"

    def __init__(self, name, pid):
        self.path = os.path.join(self.ROOT, "dualserv-bench-%s-%d" % (name, pid))
        os.makedirs(self.path, exist_ok=True)
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(pid))

    @classmethod
    def available(cls):
        return os.access(os.path.join(cls.ROOT, "cgroup.procs"), os.W_OK)

    def seconds(self):
        with open(os.path.join(self.path, "cpuacct.usage")) as f:
            return int(f.read()) / 1e9

    def remove(self):
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            left = f.read().split()
        for pid in left:
            try:
                with open(os.path.join(self.ROOT, "cgroup.procs"), "w") as f:
                    f.write(pid)
            except OSError:
                pass
        os.rmdir(self.path)


class ServerCpu:
    """The CPU seconds a server and its session processes spend: from a cpuacct control group
    where there is one, else from /proc/PID/stat of its process tree, sampled meanwhile."""

    def __init__(self, name, pid):
        self.pid = pid
        self.account = CpuAccount(name, pid) if CpuAccount.available() else None

    def measure(self, action):
        """Runs action(); returns the seconds it took and the server's CPU seconds."""
        if self.account:
            before = self.account.seconds()
        else:
            meter = CpuMeter(self.pid)
            meter.start()
        start = time.monotonic()
        action()
        elapsed = time.monotonic() - start
        time.sleep(0.2)  # a forking server's session process ends after the transfer
        return elapsed, (self.account.seconds() - before if self.account else meter.stop())

    def remove(self):
        if self.account:
            self.account.remove()


class Server:
    """A server under measurement: its name, process, port and CPU account."""

    def __init__(self, name, proc, port):
        self.name, self.proc, self.port, self.pid = name, proc, port, proc.pid
        self.cpu = ServerCpu(name, proc.pid)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.cpu.remove()


def measured_transfers(cpu, size, transfer, after=lambda: None, times=3):
    """The median MB/s and median server CPU seconds per GiB (`cpu`, a ServerCpu) of `times`
    runs of transfer(), which moves `size` bytes; after() runs after each. The median, as one
    transfer alone swings by a fifth with where the scheduler puts the two ends."""
    rates, costs = [], []
    for _ in range(times):
        # Writes back what earlier uploads left dirty, so that no transfer shares the machine
        # with the write-back of another one's data.
        os.sync()
        elapsed, seconds = cpu.measure(transfer)
        rates.append(size / elapsed / 1e6)
        costs.append(seconds * GIB / size)
        after()
    return statistics.median(rates), statistics.median(costs)
