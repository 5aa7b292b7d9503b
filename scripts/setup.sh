#!/bin/sh
# Installs the Debian 12 packages that building (and, with --test, testing)
# kestrow-diagnostics needs; only those that are missing.
set -eu

packages="cmake ninja-build g++ pkg-config libcurl4-openssl-dev libspdlog-dev nlohmann-json3-dev zlib1g-dev"
if [ "${1:-}" = "--test" ]; then
  packages="$packages libgtest-dev libgmock-dev tinyproxy unzip python3 clang libclang-rt-14-dev"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
