#!/bin/sh
# Makes what the dualserv service needs beside its files: the system user "dualserv", and the
# owners that let it read its settings, write its FTP drive and its log. Safe to run again.
# The Debian package runs it after installing (as postinst "configure"); after `cmake --install`,
# run it once as root.
set -e

if ! getent passwd dualserv >/dev/null; then
    useradd --system --user-group --home-dir /srv/dualserv --no-create-home \
        --shell /usr/sbin/nologin --comment "dualserv FTP and HTTP server" dualserv
fi
mkdir -p /srv/dualserv/ftp /srv/dualserv/www /var/log/dualserv
# The settings hold password hashes: readable by the service alone. `dualserv passwd` keeps the
# owner when it rewrites the file.
chown dualserv:dualserv /etc/dualserv/dualserv.toml /srv/dualserv/ftp /var/log/dualserv
chmod 0600 /etc/dualserv/dualserv.toml
chmod 0750 /var/log/dualserv
