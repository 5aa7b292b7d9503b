#!/bin/sh
# Builds the Debian package build-package/kestrow-diagnostics_*.deb (and its
# debug symbols) with debhelper, from a copy of the tracked files, hardened
# and reproducible: the time stamp is that of the last commit.
# Install it with: apt-get install ./build-package/kestrow-diagnostics_*_amd64.deb
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh --package
rm -rf build-package
mkdir -p build-package/src
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C build-package/src
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C build-package/src
fi
(cd build-package/src && dpkg-buildpackage -us -uc -b)
ls build-package/*.deb
