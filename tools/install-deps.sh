#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent: it asks apt only
# when a package is missing, and then runs `apt-get update` once first.
# With --missing it installs nothing and prints the names of the missing packages (nothing when none).
set -euo pipefail

PACKAGES=(
  # build and test
  cmake g++ make pkg-config googletest libgtest-dev libgmock-dev clang-format
  # the Debian package (cpack: dpkg-shlibdeps reads the dependencies off the binaries)
  dpkg-dev file
  # script cipher test oracle
  libssl-dev openssl
  # FTP component: libcurl for FTP/FTPS, libssh for SFTP
  libcurl4-openssl-dev libssh-dev
  # engine window
  libfltk1.3-dev xvfb x11-apps imagemagick xdotool xdg-utils
  # test servers on 127.0.0.1
  vsftpd python3 python3-pyftpdlib python3-aiosmtpd openssh-server openssh-client tinyproxy microsocks
  # fuzz targets: clang with libFuzzer and its sanitizer run-times
  clang libclang-rt-14-dev
  # benchmark peers
  curl lftp
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${1:-}" = --missing ]; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
