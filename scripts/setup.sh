#!/bin/sh
# Installs the Debian 12 packages that building kestrow-diagnostics needs
# (with --test, also testing and fuzzing it; with --package, packaging it);
# only those that are missing.
set -eu

packages="cmake ninja-build g++ pkg-config libcurl4-openssl-dev libspdlog-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev"
case "${1:-}" in
  --test) packages="$packages libgtest-dev tinyproxy-bin unzip python3 python3-jsonschema clang libclang-rt-14-dev dpkg-dev file iproute2" ;;
  --package) packages="$packages dpkg-dev file debhelper lintian devscripts" ;;
esac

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
