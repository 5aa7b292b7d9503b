#!/bin/sh
# Installs what is missing, builds both programs, and runs kestrow-diagnostics.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
# Both programs, so that the install commands of the README work right after.
cmake --build build
exec ./build/apps/diagnostics/kestrow-diagnostics
