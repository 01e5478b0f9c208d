#!/usr/bin/env bash
# Set up the machine, build, and run every test through ctest under Xvfb.
#   BUILD_DIR   build folder (default: build)
#   JOBS        parallel jobs (default: number of cores)
#   CI=true     compiler warnings are errors
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-$(nproc)}

stamp() { date +%s; }
t0=$(stamp)
./scripts/setup.sh
t1=$(stamp)
werror=OFF
[ "${CI:-}" = true ] && werror=ON
./scripts/configure.sh "$BUILD_DIR" -DMORVA_WERROR=$werror
t2=$(stamp)
cmake --build "$BUILD_DIR" -j "$JOBS"
t3=$(stamp)
status=0
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1280x1024x24" \
   ctest --output-on-failure -j "$JOBS" --timeout 900) || status=$?
t4=$(stamp)
echo "wall time: setup $((t1-t0))s, configure $((t2-t1))s, build $((t3-t2))s, tests $((t4-t3))s"
exit $status
