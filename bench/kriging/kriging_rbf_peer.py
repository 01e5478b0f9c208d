"""Peer side of the kriging benchmark: SciPy's RBFInterpolator on the same points.

Usage: kriging_rbf_peer.py <dir> <n> <m>[,<m>...]
Reads <dir>/source.bin and <dir>/target.bin (n x 3 float64, row-major) and <dir>/eval_<m>.bin,
builds a global interpolator with the "linear" kernel and a degree-1 polynomial (the same field
as a kriging with a linear drift), evaluates it, writes <dir>/peer_<m>.bin and prints the timings
as "key value" lines. Thread counts come from the environment (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS).
"""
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


def main():
    folder, n, ms = sys.argv[1], int(sys.argv[2]), [int(m) for m in sys.argv[3].split(",")]
    source = np.fromfile(f"{folder}/source.bin").reshape(n, 3)
    target = np.fromfile(f"{folder}/target.bin").reshape(n, 3)
    timings = {}
    # Split the constructor into assembling and solving, as the library itself does.
    rbf._build_system = timed("setup", timings, rbf._build_system)
    rbf.dgesv = timed("solve", timings, rbf.dgesv)
    start = time.perf_counter()
    interpolator = RBFInterpolator(source, target, kernel="linear", degree=1)
    timings["construct"] = time.perf_counter() - start
    print(f"scipy {scipy.__version__}")
    print(f"setup {timings['setup']:.6f}")
    print(f"solve {timings['solve']:.6f}")
    for m in ms:
        points = np.fromfile(f"{folder}/eval_{m}.bin").reshape(m, 3)
        start = time.perf_counter()
        field = interpolator(points)
        print(f"eval_{m} {time.perf_counter() - start:.6f}")
        np.ascontiguousarray(field).tofile(f"{folder}/peer_{m}.bin")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
