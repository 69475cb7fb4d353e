#!/usr/bin/env bash
# Installs what dualserv needs, builds it and starts it. Arguments go to dualserv
# (for example: --headless --ftp-port 2121 --http-port 8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/app/dualserv "$@"
