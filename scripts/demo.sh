#!/usr/bin/env bash
# The demo: set up the machine, configure and build (no tests), then run the demo batch job on the
# sample project: scale it to a target stature with the anthropometric model, position the left knee
# by simulation, grow it by control-point kriging, save the project, export the keyword deck, print a
# summary and draw a before/after picture.
#   scripts/demo.sh [OUTPUT_FOLDER]      (default: demo-output/)
#   BUILD_DIR   build folder (default: build)
#   JOBS        parallel build jobs (default: number of cores)
#   CI=true     compiler warnings are errors
#   SETUP=0     skip scripts/setup.sh (the packages are known to be there)
set -euo pipefail
# Made absolute from the caller's folder: the script runner works in the script's own folder.
out=$(realpath -m "${1:-demo-output}")
[ -z "${BUILD_DIR:-}" ] || BUILD_DIR=$(realpath -m "$BUILD_DIR")
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = true ] && werror=ON

[ "${SETUP:-1}" = 0 ] || ./scripts/setup.sh
./scripts/configure.sh "$BUILD_DIR" -DMORVA_WERROR=$werror
cmake --build "$BUILD_DIR" -j "$JOBS"

mkdir -p "$out"
run=("$BUILD_DIR/bin/morva-batch" "$BUILD_DIR/share/python/scripting/demo.py" "$out")
# The picture needs an X server for VTK's OpenGL; a virtual one when there is no display.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  "${run[@]}"
fi
echo "demo: output in $out"
