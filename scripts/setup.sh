#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking dualserv needs.
# Safe to run again; must run as root (or through sudo) on a Debian 12 machine.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  # build; clang and its runtime (libFuzzer, sanitizers) for the fuzz preset
  g++ cmake ninja-build pkg-config clang-format clang-14 libclang-rt-14-dev
  # libraries
  libasio-dev qt6-base-dev libssl-dev libcrypt-dev libtomlplusplus-dev libcli11-dev
  libgtest-dev libgmock-dev
  # real clients and tools used by the tests (systemd-analyze checks the service unit, dpkg-dev
  # lets cpack build the Debian package)
  curl lftp python3 whois openssl wget chromium ncftp tnftp systemd dpkg-dev
  # peers and load tools used by the benchmarks
  vsftpd nginx-light wrk
)

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
