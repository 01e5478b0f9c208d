"""Peer side of the kriging benchmark: SciPy's RBFInterpolator on the same points.

Usage: kriging_rbf_peer.py <dir> <n> <m> <processes>
Reads <dir>/source_<n>.bin and <dir>/target_<n>.bin (n x 3 float64, row-major) and
<dir>/eval_<m>.bin, builds a global interpolator with the "linear" kernel and a degree-1
polynomial (the same field as a kriging with a linear drift), evaluates it, writes
<dir>/peer_<n>_<m>_<processes>.bin and prints the timings as "key value" lines.

Every phase runs once, in this fresh process (cold, as the other side is timed). The set-up and
solve use OpenBLAS with the threads the environment gives (OPENBLAS_NUM_THREADS). SciPy's
evaluation runs on one core whatever OpenBLAS is told, so with <processes> > 1 the points are
split into that many contiguous chunks evaluated by forked processes (each with one OpenBLAS
thread) into shared memory; the timing then includes the forks and the waits.
"""
import ctypes
import mmap
import os
import sys
import time

import numpy as np
import scipy
import scipy.interpolate._rbfinterp as rbf
from scipy.interpolate import RBFInterpolator


def timed(name, timings, fn):
    def wrapper(*args, **kwargs):
        start = time.perf_counter()
        result = fn(*args, **kwargs)
        timings[name] = timings.get(name, 0.0) + time.perf_counter() - start
        return result
    return wrapper


def one_blas_thread():
    """Tells the OpenBLAS loaded in this process to use one thread (a forked child)."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "openblas" in line or "libblas" in line}
    for path in paths:
        try:
            lib = ctypes.CDLL(path)
            lib.openblas_set_num_threads(1)
        except (OSError, AttributeError):
            pass


def blas_core():
    """The kernels the OpenBLAS loaded in this process picked ("-" without OpenBLAS)."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "openblas" in line or "libblas" in line}
    for path in paths:
        try:
            lib = ctypes.CDLL(path)
            lib.openblas_get_corename.restype = ctypes.c_char_p
            return lib.openblas_get_corename().decode()
        except (OSError, AttributeError):
            pass
    return "-"


def evaluate_split(interpolator, points, processes):
    m = points.shape[0]
    buffer = mmap.mmap(-1, max(1, m * 3 * 8))
    field = np.frombuffer(buffer, dtype=np.float64, count=m * 3).reshape(m, 3)
    bounds = np.linspace(0, m, processes + 1).astype(int)
    children = []
    for k in range(processes):
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                one_blas_thread()
                field[bounds[k]:bounds[k + 1]] = interpolator(points[bounds[k]:bounds[k + 1]])
                code = 0
            finally:
                os._exit(code)
        children.append(pid)
    failed = False
    for pid in children:
        _, status = os.waitpid(pid, 0)
        failed = failed or status != 0
    if failed:
        raise RuntimeError("an evaluation process failed")
    return np.array(field)


def main():
    folder, n, m, processes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    source = np.fromfile(f"{folder}/source_{n}.bin").reshape(n, 3)
    target = np.fromfile(f"{folder}/target_{n}.bin").reshape(n, 3)
    points = np.fromfile(f"{folder}/eval_{m}.bin").reshape(m, 3)
    timings = {}
    # Split the constructor into assembling and solving, as the library itself does.
    rbf._build_system = timed("setup", timings, rbf._build_system)
    rbf.dgesv = timed("solve", timings, rbf.dgesv)
    interpolator = RBFInterpolator(source, target, kernel="linear", degree=1)
    start = time.perf_counter()
    if processes > 1:
        field = evaluate_split(interpolator, points, processes)
    else:
        field = interpolator(points)
    evaluation = time.perf_counter() - start
    print(f"scipy {scipy.__version__}")
    print(f"blas_core {blas_core()}")
    print(f"setup {timings['setup']:.6f}")
    print(f"solve {timings['solve']:.6f}")
    print(f"eval {evaluation:.6f}")
    np.ascontiguousarray(field).tofile(f"{folder}/peer_{n}_{m}_{processes}.bin")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
