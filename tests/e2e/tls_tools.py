"""Helpers of the FTPS tests: a throw-away certificate for 127.0.0.1, dualserv started with it,
and Python's ftplib client that resumes its TLS session on data connections."""

import ftplib
import os
import shutil
import ssl
import subprocess
import tempfile

from harness import DualServ, toml_string

OPENSSL_TIMEOUT = 30


class TestCertificate:
    """A self-signed P-256 certificate and key for 127.0.0.1 in a folder of their own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="dualserv-tls-")
        self.cert = os.path.join(self.folder, "cert.pem")
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", self.key, "-out",
                        self.cert], capture_output=True, check=True, timeout=OPENSSL_TIMEOUT)

    def client_context(self):
        """A client context that trusts only this certificate."""
        return ssl.create_default_context(cafile=self.cert)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class TlsDualServ(DualServ):
    """dualserv with [tls] set to the certificate; `ftps_port` is the implicit FTPS port when
    [ftp] implicit_tls_port is among ftp_settings."""

    def __init__(self, certificate, **kwargs):
        self.certificate = certificate
        self.ftps_port = None
        super().__init__(**kwargs)

    def _settings(self, accounts, options, ftp_settings):
        return (super()._settings(accounts, options, ftp_settings) +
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


class Toml:
    """A settings value written as it is, say Toml("false")."""

    def __init__(self, text):
        self.text = text

    def __format__(self, spec):
        return self.text
