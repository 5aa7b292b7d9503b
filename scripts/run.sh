#!/bin/sh
# Installs what is missing, builds, and runs kestrow-diagnostics.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target kestrow-diagnostics
exec ./build/apps/diagnostics/kestrow-diagnostics
