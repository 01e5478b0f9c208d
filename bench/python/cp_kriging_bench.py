#!/usr/bin/python3
"""Control-point kriging of a large sample model through the scripting modules, beside SciPy's
RBFInterpolator(kernel="linear", degree=1) fitted on the same control points and evaluated on the model's
node coordinates, serially and split over processes.

    /usr/bin/python3 bench/python/cp_kriging_bench.py [--build build] [--nodes 1000000] [--points 8000]
                                                      [--folder DIR] [--processes N] [--rounds 2]

The model is generated once into the folder (share/korpo/make_sample_model.py) and imported into a project
there. The kriging side runs inside morva-batch with the public modules only (loadSourceCPs,
loadTargetCPs, Project_collectControlPoints, _FieldWarp, applyCPScalingTarget); the node coordinates
before and after are read back from the saved models. SciPy runs in a child process with single-threaded
BLAS, so that "serial" is one core and the split one core a process. The two sides alternate (morva,
SciPy, morva, SciPy, ...); each round prints its times, ratios and the load. Then the largest difference
of the node positions.
"""
import argparse
import json
import multiprocessing
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))


def write_points(path, points):
    with open(path, "w") as f:
        f.writelines("%.9g %.9g %.9g\n" % tuple(p) for p in points)


def read_nodes(project_file):
    """Node coordinates (in saved order) of the project's model, from its saved model file."""
    import numpy as np

    model = os.path.splitext(project_file)[0] + ".mmd"
    with open(model) as f:
        text = f.read()
    start = text.index(">", text.index("<nodes ")) + 1
    table = np.array(text[start:text.index("</nodes>", start)].split(), dtype=float).reshape(-1, 4)
    return table[:, 1:4]


def control_points(nodes, count, seed=7):
    """`count` source points among the nodes and their targets: a smooth, non-affine change of shape
    (a growth in height, a lateral bulge with the height, a forward lean)."""
    import numpy as np

    rng = np.random.default_rng(seed)
    sources = nodes[rng.choice(len(nodes), size=count, replace=False)]
    low, high = nodes.min(axis=0), nodes.max(axis=0)
    h = (sources[:, 2] - low[2]) / (high[2] - low[2])
    targets = sources.copy()
    targets[:, 2] = low[2] + 1.04 * (sources[:, 2] - low[2])
    targets[:, 1] *= 1.0 + 0.05 * np.sin(np.pi * h)
    targets[:, 0] += 20.0 * h ** 2
    return sources, targets


def morva_side(project_file, sources_file, targets_file, out_file):
    """Runs inside morva-batch: the kriging through the public modules, timed."""
    import _app
    import app
    import FieldWarp
    import korpo

    times = {}
    start = time.perf_counter()
    project = app.Project(project_file)
    project.moduleParameter().setFloat("Kriging", "defaultNugget", 0.0)
    times["open"] = time.perf_counter() - start

    start = time.perf_counter()
    _app.loadSourceCPs(project, sources_file, "bench_source")
    _app.loadTargetCPs(project, targets_file, "bench_target")
    source, target = korpo.InteractionControlPoint(), korpo.InteractionControlPoint()
    project.collectControlPoints(source, target, {"bench_target": "bench_source"})
    kriging = FieldWarp.IntermediateTargetsInterface(project.model())
    kriging.setControlPoints(source, target)
    times["control points"] = time.perf_counter() - start

    start = time.perf_counter()
    _app.applyCPScalingTarget(project, kriging, False)
    times["kriging"] = time.perf_counter() - start

    project.write(out_file)
    times["control point count"] = source.getNbControlPt()
    with open(out_file + ".times.json", "w") as f:
        json.dump(times, f)


def _evaluate(args):
    interpolator, chunk = args
    return interpolator(chunk)


def scipy_side(nodes, sources, targets, processes):
    import numpy as np
    from scipy.interpolate import RBFInterpolator

    times = {}
    start = time.perf_counter()
    interpolator = RBFInterpolator(sources, targets - sources, kernel="linear", degree=1)
    times["fit"] = time.perf_counter() - start

    start = time.perf_counter()
    serial = nodes + interpolator(nodes)
    times["evaluate, serial"] = time.perf_counter() - start

    start = time.perf_counter()
    chunks = np.array_split(nodes, processes * 4)
    with multiprocessing.get_context("fork").Pool(processes) as pool:
        parts = pool.map(_evaluate, [(interpolator, c) for c in chunks])
    split = nodes + np.concatenate(parts)
    times["evaluate, %d processes" % processes] = time.perf_counter() - start
    return serial, split, times


def scipy_child(folder, processes):
    """Runs in a child process with single-threaded BLAS: "serial" is one core, the split one core a
    process."""
    import numpy as np

    data = np.load(os.path.join(folder, "scipy_input.npz"))
    serial, split, times = scipy_side(data["nodes"], data["sources"], data["targets"], processes)
    np.save(os.path.join(folder, "scipy_serial.npy"), serial)
    times["largest serial - split difference"] = float(np.linalg.norm(serial - split, axis=1).max())
    with open(os.path.join(folder, "scipy_times.json"), "w") as f:
        json.dump(times, f)


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def load():
    with open("/proc/loadavg") as f:
        return f.read().strip()


def run_morva(batch, folder, project_file, sources_file, targets_file):
    out_file = os.path.join(folder, "kriged.mpj")
    script = os.path.join(folder, "krige.py")
    with open(script, "w") as f:
        f.write("import sys\nsys.path.insert(0, %r)\nimport cp_kriging_bench\n"
                "cp_kriging_bench.morva_side(%r, %r, %r, %r)\n" % (HERE, project_file, sources_file, targets_file,
                                                                   out_file))
    start = time.perf_counter()
    subprocess.run([batch, script], check=True, stdout=subprocess.DEVNULL)
    total = time.perf_counter() - start
    with open(out_file + ".times.json") as f:
        times = json.load(f)
    times["whole batch job"] = total
    return times, out_file


def run_scipy(folder, processes):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")
    subprocess.run([sys.executable, os.path.abspath(__file__), "--scipy-child", folder, "--processes", str(processes)],
                   check=True, env=env)
    with open(os.path.join(folder, "scipy_times.json")) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(SOURCE, "build"))
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--points", type=int, default=8000)
    ap.add_argument("--folder", default=None, help="where the model is made and kept (default /tmp)")
    ap.add_argument("--processes", type=int, default=os.cpu_count())
    ap.add_argument("--rounds", type=int, default=2, help="rounds of morva then SciPy, interleaved")
    ap.add_argument("--scipy-child", default=None, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.scipy_child:
        scipy_child(args.scipy_child, args.processes)
        return

    import numpy as np

    build = os.path.abspath(args.build)
    batch = os.path.join(build, "bin", "morva-batch")
    folder = os.path.abspath(args.folder or os.path.join("/tmp", "morva-cp-kriging-%d" % args.nodes))
    os.makedirs(folder, exist_ok=True)
    project_file = os.path.join(folder, "model.mpj")
    if not os.path.exists(project_file):
        subprocess.run([sys.executable, os.path.join(SOURCE, "share", "korpo", "make_sample_model.py"),
                        "--out", folder, "--nodes", str(args.nodes)], check=True)
        script = os.path.join(folder, "import.py")
        with open(script, "w") as f:
            f.write("import app\np = app.Project()\np.importModel(%r)\np.write(%r)\n"
                    % (os.path.join(folder, "sample.mmr"), project_file))
        subprocess.run([batch, script], check=True, stdout=subprocess.DEVNULL)

    nodes = read_nodes(project_file)
    sources, targets = control_points(nodes, args.points)
    sources_file, targets_file = os.path.join(folder, "sources.txt"), os.path.join(folder, "targets.txt")
    write_points(sources_file, sources)
    write_points(targets_file, targets)
    np.savez(os.path.join(folder, "scipy_input.npz"), nodes=nodes, sources=sources, targets=targets)

    print("CPU: %s; %d hardware threads" % (cpu_model(), os.cpu_count()))
    print("morva: kriging with OpenMP (%s threads); SciPy %s: BLAS single-threaded, evaluation serial and split "
          "over %d processes" % (os.environ.get("OMP_NUM_THREADS", "default: %d" % os.cpu_count()),
                                 __import__("scipy").__version__, args.processes))
    print("model: %d nodes; %d control points; %d rounds, morva then SciPy" % (len(nodes), len(sources),
                                                                          args.rounds))
    rows = []
    for index in range(1, args.rounds + 1):
        load_before = load()
        morva, out_file = run_morva(batch, folder, project_file, sources_file, targets_file)
        load_between = load()
        scipy = run_scipy(folder, args.processes)
        rows.append((index, morva, scipy, load_before, load_between, load()))

    split_name = "evaluate, %d processes" % args.processes
    print()
    print("%5s %11s %11s %11s %11s %11s %9s %9s   %s" % (
        "round", "morva krig", "morva job", "SciPy fit", "SciPy eval1", "SciPy evalN", "ratio 1", "ratio N",
        "load (1 min) before / between / after"))
    for index, morva, scipy, before, between, after in rows:
        serial_total = scipy["fit"] + scipy["evaluate, serial"]
        split_total = scipy["fit"] + scipy[split_name]
        print("%5d %11.2f %11.2f %11.2f %11.2f %11.2f %9.2f %9.2f   %s / %s / %s" % (
            index, morva["kriging"], morva["whole batch job"], scipy["fit"], scipy["evaluate, serial"],
            scipy[split_name], morva["kriging"] / serial_total, morva["kriging"] / split_total,
            before.split()[0], between.split()[0], after.split()[0]))
    print("(seconds; morva krig = applyCPScalingTarget, direct kriging, fit and evaluation; ratio = morva krig /"
          " (SciPy fit + evaluation), serial (1) or split (N))")

    kriged = read_nodes(out_file)
    serial = np.load(os.path.join(folder, "scipy_serial.npy"))
    moved = np.linalg.norm(kriged - nodes, axis=1)
    print("largest node displacement (morva): %.3f mm" % moved.max())
    print("largest node-position difference morva - SciPy: %.4f mm; SciPy serial - split: %.2e mm"
          % (np.linalg.norm(kriged - serial, axis=1).max(), rows[-1][2]["largest serial - split difference"]))


if __name__ == "__main__":
    main()
