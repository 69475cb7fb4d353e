"""Certificates and TLS clients for the end-to-end tests: throw-away certificates, dualserv
started with one (HTTPS beside HTTP, or FTPS), and Python's ftplib client that resumes its TLS
session on data connections."""

import ftplib
import os
import shutil
import socket
import ssl
import subprocess
import tempfile

from harness import DualServ, toml_string

TIMEOUT = 30


def make_certificate(folder, host="127.0.0.1"):
    """A fresh self-signed P-256 certificate for `host` (an IP address or a DNS name) and its key,
    written into `folder` as cert.pem and key.pem; returns (cert_path, key_path)."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    kind = "IP" if all(part.isdigit() for part in host.split(".")) or ":" in host else "DNS"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                    "-addext", "subjectAltName=%s:%s" % (kind, host), "-keyout", key, "-out", cert],
                   check=True, capture_output=True, timeout=TIMEOUT)
    return cert, key


def client_context(cert):
    """A client context that trusts only `cert`."""
    return ssl.create_default_context(cafile=cert)


def client_hello():
    """The first flight of a TLS client, as bytes to send by hand."""
    context = ssl.create_default_context()
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


class HttpsServer(DualServ):
    """dualserv with a fresh certificate, serving HTTPS beside HTTP on a free port, and any
    further `[http]` settings. `https_port` is the bound port, `cert` the certificate to trust."""

    def __init__(self, **kwargs):
        super().__init__(extra_args=["--https-port", "0"], **kwargs)
        self.cert, self.key = make_certificate(self.tmp)
        self.https_port = None

    def _settings(self, accounts, options, ftp_settings, http_settings):
        lines = ["", "[tls]", 'certificate = "%s/cert.pem"' % self.tmp,
                 'key = "%s/key.pem"' % self.tmp]
        return (super()._settings(accounts, options, ftp_settings, http_settings) +
                "\n".join(lines) + "\n")

    def start(self, wait_ready=True):
        super().start(wait_ready)
        if wait_ready:
            found = self.wait_for_stderr(r"^HTTPS listening on 127\.0\.0\.1:(\d+)$")
            if not found:
                self.stop()
                raise RuntimeError("no HTTPS listener: " + "\n".join(self.stderr_lines))
            self.https_port = int(found.group(1))

    def url(self, path="/"):
        return "https://127.0.0.1:%d%s" % (self.https_port, path)

    def connect(self):
        """A TLS connection to the HTTPS port, its handshake done."""
        raw = socket.create_connection(("127.0.0.1", self.https_port), timeout=TIMEOUT)
        return client_context(self.cert).wrap_socket(raw, server_hostname="127.0.0.1")


def curl_https(server, *args):
    """curl trusting the server's certificate; returns the completed process (bytes)."""
    return subprocess.run(["curl", "-s", "--max-time", str(TIMEOUT), "--cacert", server.cert,
                           *args], capture_output=True, timeout=TIMEOUT + 5)


class TestCertificate:
    """A self-signed P-256 certificate and key for 127.0.0.1 in a folder of their own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="dualserv-tls-")
        self.cert, self.key = make_certificate(self.folder)

    def client_context(self):
        """A client context that trusts only this certificate."""
        return client_context(self.cert)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class TlsDualServ(DualServ):
    """dualserv with [tls] set to the certificate; `ftps_port` is the implicit FTPS port when
    [ftp] implicit_tls_port is among ftp_settings."""

    def __init__(self, certificate, **kwargs):
        self.certificate = certificate
        self.ftps_port = None
        super().__init__(**kwargs)

    def _settings(self, accounts, options, ftp_settings, http_settings):
        return (super()._settings(accounts, options, ftp_settings, http_settings) +
                "\n[tls]\ncertificate = %s\nkey = %s\n" % (toml_string(self.certificate.cert),
                                                          toml_string(self.certificate.key)))

    def start(self, wait_ready=True):
        super().start(wait_ready)
        if wait_ready and self.proc.poll() is None:
            found = self.wait_for_stderr(r"^FTPS listening on .*:(\d+)$", timeout=2)
            self.ftps_port = int(found.group(1)) if found else None


class ResumingFtpTls(ftplib.FTP_TLS):
    """FTP_TLS whose data connections resume the control connection's TLS session, as the
    server requires by default (ftplib does not do so by itself)."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session)
        return conn, size
