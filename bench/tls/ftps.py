"""The FTPS half of the TLS benchmark: vsftpd over TLS, transfers with curl over explicit FTPS
with PROT P, and idle logged-in TLS sessions."""

import os
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (FtpControl, Server, curl_ftp, measured_transfers, pss_kib,  # noqa: E402
                    start_vsftpd)

USER = "dstls"
PASSWORD = "bench-password"


def start_vsftpd_tls(tmp, home, certificate, key):
    """vsftpd that takes logins and data only over TLS 1.2 or later, and wants each data
    connection to resume its control connection's TLS session."""
    return Server("vsftpd", *start_vsftpd(tmp, home, [
        "ssl_enable=YES", "rsa_cert_file=" + certificate, "rsa_private_key_file=" + key,
        "force_local_logins_ssl=YES", "force_local_data_ssl=YES", "require_ssl_reuse=YES",
        "ssl_sslv2=NO", "ssl_sslv3=NO", "ssl_tlsv1=NO",
        # nginx's default TLS 1.2 suites; vsftpd's own allow a single one. (TLS 1.3, which
        # every client here picks, has suites of its own.)
        "ssl_ciphers=HIGH:!aNULL:!MD5"]))


def client_context(certificate):
    context = ssl.create_default_context(cafile=certificate)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    return context


def login(server, context):
    return FtpControl(server.port, USER, PASSWORD, context)


def transfers(server, home, size, certificate, remote, upload=None, times=3):
    """The median MB/s and server CPU seconds per GiB of `times` RETRs of `remote` (or STORs of
    `upload` as `remote`), `size` bytes each, data protected (PROT P)."""
    # --ssl-reqd makes curl protect the data connections too.
    options = ["--ssl-reqd", "--cacert", certificate, "--tlsv1.2"]

    def transfer():
        curl_ftp(server.port, USER, PASSWORD, remote, upload, options)

    def remove_upload():
        if upload:
            os.remove(os.path.join(home, remote))

    return measured_transfers(server.cpu, size, transfer, remove_upload, times)


def idle_sessions_kib(server, count, context):
    """What `count` idle TLS sessions, logged in, add to the server's PSS, in KiB."""
    before = pss_kib(server.pid)
    sessions = []
    try:
        for _ in range(count):
            sessions.append(login(server, context))
        time.sleep(0.5)  # a forking server's session processes settle
        return pss_kib(server.pid) - before
    finally:
        for session in sessions:
            session.close()
        time.sleep(0.5)
