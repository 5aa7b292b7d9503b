#!/bin/sh
# Installs the Debian packages (Debian 12 or 13) that building
# kestrow-diagnostics needs (with --test, also testing and fuzzing it; with
# --package, packaging it); only those that are missing. Names that carry a
# version differ between releases: they are taken from what apt offers.
set -eu

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
updated=""
apt_update() {
  [ -n "$updated" ] && return 0
  $sudo apt-get update -qq
  updated=1
}

# The major version of the release's clang: installed, or else offered.
clang_major() {
  version=$(dpkg-query -W -f='${Version}' clang 2>/dev/null || true)
  [ -n "$version" ] || version=$(apt-cache policy clang 2>/dev/null | sed -n 's/^ *Candidate: //p')
  # 1:14.0-55.7~deb12u1 -> 14; "(none)" -> nothing
  echo "$version" | sed -n 's/^\([0-9]*:\)\{0,1\}\([0-9][0-9]*\)[.].*/\2/p'
}

# clang's runtime (the sanitizers and libFuzzer) is packaged once per clang
# version: libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on Debian 13.
clang_runtime() {
  major=$(clang_major)
  if [ -z "$major" ]; then apt_update; major=$(clang_major); fi
  [ -n "$major" ] || { echo "setup.sh: apt offers no clang" >&2; exit 1; }
  clang_runtime="libclang-rt-$major-dev"
}

packages="cmake ninja-build g++ pkg-config libcurl4-openssl-dev libspdlog-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev"
case "${1:-}" in
  --test)
    clang_runtime
    packages="$packages libgtest-dev tinyproxy-bin unzip python3 python3-jsonschema clang $clang_runtime dpkg-dev file iproute2" ;;
  --package) packages="$packages build-essential dpkg-dev file debhelper lintian devscripts" ;;
esac

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
apt_update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
