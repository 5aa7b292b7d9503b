#!/bin/sh
# Builds the Debian package build-package/kestrow-diagnostics_*.deb.
# Install it with: apt-get install ./build-package/kestrow-diagnostics_*.deb
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh --package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package
(cd build-package && cpack -G DEB)
