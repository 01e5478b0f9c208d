#!/usr/bin/env bash
# Set up the machine, build, and run every test through ctest under Xvfb.
#   scripts/test.sh [--sanitize]
#   BUILD_DIR       build folder (default: build, or build-sanitize with --sanitize)
#   JOBS            parallel jobs (default: number of cores)
#   CI=true         compiler warnings are errors
#   SANITIZE=1      same as --sanitize: AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer,
#                   halting at the first error; benchmarks are not built
#   SANITIZE_AREAS  with --sanitize, only the test folders named (e.g. "korpo kriging fuzz"): only their
#                   programs are built and run
#   SETUP=0         skip scripts/setup.sh (the packages are known to be there)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sanitize=${SANITIZE:-0}
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done

JOBS=${JOBS:-$(nproc)}
configure_args=()
werror=OFF
[ "${CI:-}" = true ] && werror=ON
configure_args+=(-DMORVA_WERROR=$werror)
if [ "$sanitize" = 1 ]; then
  BUILD_DIR=${BUILD_DIR:-$root/build-sanitize}
  configure_args+=(-DMORVA_SANITIZE=ON -DMORVA_BUILD_BENCH=OFF)
else
  BUILD_DIR=${BUILD_DIR:-$root/build}
fi

stamp() { date +%s; }
t0=$(stamp)
[ "${SETUP:-1}" = 0 ] || ./scripts/setup.sh
t1=$(stamp)
./scripts/configure.sh "$BUILD_DIR" "${configure_args[@]}"
# Every include stays inside its target's links, and the README's layer diagram is the one the build has.
/usr/bin/python3 scripts/check-includes.py "$BUILD_DIR"
t2=$(stamp)

ctest_args=(--output-on-failure -j "$JOBS" --timeout 900)
if [ "$sanitize" = 1 ] && [ -n "${SANITIZE_AREAS:-}" ]; then
  # The tests read the data the share folder installs into the build tree (document types, databases, samples).
  targets=(share/all)
  patterns=()
  for area in $SANITIZE_AREAS; do
    targets+=("tests_$area")
    patterns+=("$(cat "$BUILD_DIR/tests_$area.regex")")
  done
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
  ctest_args+=(-R "$(IFS='|'; echo "${patterns[*]}")")
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
t3=$(stamp)

if [ "$sanitize" = 1 ]; then
  # Halt at the first report; a test that exhausts memory on purpose lets failed allocations return
  # (it says so in its own build, see morva_add_gtest's EXHAUSTS_MEMORY).
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0
  # Python's own allocator keeps objects in arenas LeakSanitizer does not scan: everything the interpreter
  # holds would look leaked, and what it holds of ours with it. With malloc its heap is scanned like ours.
  export PYTHONMALLOC=malloc
fi
# Listing the tests needs no display: on a plain terminal `ctest -N` and `ctest -R` run every test
# program's listing. Checked first, with no X server named (the run below reuses what it lists).
if ! listing=$(cd "$BUILD_DIR" && env -u DISPLAY -u WAYLAND_DISPLAY ctest -N "${ctest_args[@]}" 2>&1); then
  echo "$listing" >&2
  echo "listing the tests without a display failed" >&2
  exit 1
fi
echo "without a display: $(echo "$listing" | grep '^Total Tests:')"
status=0
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest "${ctest_args[@]}") || status=$?
t4=$(stamp)
echo "wall time: setup $((t1-t0))s, configure $((t2-t1))s, build $((t3-t2))s, tests $((t4-t3))s"
exit $status
