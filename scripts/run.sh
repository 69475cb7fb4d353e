#!/usr/bin/env bash
# Installs what dualserv needs, builds it and starts it on a demo setup: HTTP on port 80 serves
# www/ of this repository, FTP on port 21 serves the drive data/ftp, with the settings in
# data/dualserv.toml (made on the first run; data/ is not part of the repository). Arguments go
# to dualserv (for example: --headless --ftp-port 2121 --http-port 8080).
# Run as root, or with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

repo="$PWD"
settings="$repo/data/dualserv.toml"
mkdir -p data/ftp
if [ ! -e "$settings" ]; then
    printf '%s\n' \
        '# Demo settings made by scripts/run.sh; see docs/configuration.md.' \
        '[ftp.drives]' \
        "C = \"$repo/data/ftp\"" \
        '' \
        '[http]' \
        "folder = \"$repo/www\"" >"$settings"
    chmod 0600 "$settings"
fi
echo "dualserv: to add an FTP account, run in another shell:" \
    "build/release/app/dualserv passwd --config data/dualserv.toml NAME && kill -HUP $$"
exec build/release/app/dualserv --config "$settings" "$@"
