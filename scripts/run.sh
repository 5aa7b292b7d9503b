#!/bin/sh
# Installs what is missing, builds, and runs kestrow-diagnostics.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROW_BUILD_TESTS=OFF >/dev/null
cmake --build build --target kestrow-diagnostics
exec ./build/apps/diagnostics/kestrow-diagnostics
