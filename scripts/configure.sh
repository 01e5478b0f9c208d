#!/usr/bin/env bash
# Configure a build folder: Ninja, optimised with debug info, Debian's Python 3.
#   scripts/configure.sh [build folder] [extra CMake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  "$@"
