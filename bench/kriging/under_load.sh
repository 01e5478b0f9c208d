#!/bin/bash
# How a concurrent job slows both sides of kriging_bench: ours and SciPy's evaluation split over
# processes, at one N, each quiet and then beside a job that keeps every processor busy (BUSY
# spinning processes, one per thread by default), the conditions taking turns for ROUNDS rounds.
# OPENBLAS_CORETYPE is unset for both sides alike, so that OpenBLAS picks its kernels for this
# processor.
#
# Usage: bench/kriging/under_load.sh BUILD_DIR [N=8000] [ROUNDS=2] [BUSY=threads]
set -eu
build=${1:?usage: under_load.sh BUILD_DIR [N] [ROUNDS] [BUSY]}
n=${2:-8000}
rounds=${3:-2}
threads=${OMP_NUM_THREADS:-$(nproc)}
spinners=${4:-$threads}
bench="$build/bin/kriging_bench"
[ -x "$bench" ] || { echo "under_load.sh: no kriging_bench in $build/bin" >&2; exit 2; }

busy=()
stop_busy() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
}
trap stop_busy EXIT

echo "under_load: N=$n, $threads threads, $spinners busy processes when loaded, CPU $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "OPENBLAS_CORETYPE unset on both sides"
for round in $(seq "$rounds"); do
  for condition in quiet loaded; do
    if [ "$condition" = loaded ]; then
      for _ in $(seq "$spinners"); do
        sh -c 'while :; do :; done' &
        busy+=("$!")
      done
      sleep 2
    fi
    echo "== round $round, $condition, load $(cut -d' ' -f1-3 /proc/loadavg)"
    env -u OPENBLAS_CORETYPE "$bench" --n "$n" --no-serial-peer --no-backends --no-throughput --no-eigen-solvers |
      grep -E "^\| +$n "
    stop_busy
  done
done
