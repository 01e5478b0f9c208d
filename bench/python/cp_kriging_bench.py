#!/usr/bin/python3
"""Control-point kriging of a large sample model through the scripting modules, beside SciPy's
RBFInterpolator(kernel="linear", degree=1) fitted on the same control points and evaluated on the model's
node coordinates, serially and split over processes.

    /usr/bin/python3 bench/python/cp_kriging_bench.py [--build build] [--nodes 1000000] [--points 8000]
                                                      [--folder DIR] [--processes N]

The model is generated once into the folder (share/korpo/make_sample_model.py) and imported into a project
there. The kriging side runs inside morva-batch with the public modules only (loadSourceCPs,
loadTargetCPs, Project_collectControlPoints, _FieldWarp, applyCPScalingTarget); the node coordinates
before and after are read back from the saved models. Prints the CPU, the thread count, the load, the
times, their ratios and the largest difference of the node positions.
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
    """Node coordinates (in saved order) of the project's model, from its mesh side file."""
    import numpy as np
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy

    folder = os.path.dirname(project_file)
    stem = os.path.splitext(os.path.basename(project_file))[0]
    meshes = [f for f in os.listdir(folder) if f.startswith(stem + ".") and f.endswith(".vtu")]
    if len(meshes) != 1:
        raise SystemExit("expected one mesh file beside %s, found %s" % (project_file, meshes))
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(os.path.join(folder, meshes[0]))
    reader.Update()
    return np.array(vtk_to_numpy(reader.GetOutput().GetPoints().GetData()), dtype=float)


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


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def load():
    with open("/proc/loadavg") as f:
        return f.read().strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(SOURCE, "build"))
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--points", type=int, default=8000)
    ap.add_argument("--folder", default=None, help="where the model is made and kept (default /tmp)")
    ap.add_argument("--processes", type=int, default=os.cpu_count())
    args = ap.parse_args()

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

    print("CPU: %s; %d hardware threads; SciPy split over %d processes" % (cpu_model(), os.cpu_count(),
                                                                          args.processes))
    print("model: %d nodes; %d control points" % (len(nodes), len(sources)))
    print("load before: %s" % load())

    out_file = os.path.join(folder, "kriged.mpj")
    script = os.path.join(folder, "krige.py")
    with open(script, "w") as f:
        f.write("import sys\nsys.path.insert(0, %r)\nimport cp_kriging_bench\n"
                "cp_kriging_bench.morva_side(%r, %r, %r, %r)\n" % (HERE, project_file, sources_file, targets_file,
                                                                   out_file))
    start = time.perf_counter()
    subprocess.run([batch, script], check=True, stdout=subprocess.DEVNULL)
    morva_total = time.perf_counter() - start
    with open(out_file + ".times.json") as f:
        morva = json.load(f)
    print("load after morva: %s" % load())
    kriged = read_nodes(out_file)

    serial, split, scipy_times = scipy_side(nodes, sources, targets, args.processes)
    print("load after SciPy: %s" % load())

    rows = [("morva: control points (load files, gather, set)", morva["control points"]),
            ("morva: applyCPScalingTarget (fit and evaluate, direct)", morva["kriging"]),
            ("morva: whole batch job (start, open, kriging, save)", morva_total)]
    rows += [("SciPy: " + name, value) for name, value in scipy_times.items()]
    print()
    print("%-58s %10s" % ("step", "seconds"))
    for name, value in rows:
        print("%-58s %10.2f" % (name, value))
    fit = scipy_times["fit"]
    for name, value in scipy_times.items():
        if name.startswith("evaluate"):
            ratio = morva["kriging"] / (fit + value)
            print("ratio morva kriging / SciPy (fit + %s): %.2f" % (name, ratio))
    moved = np.linalg.norm(kriged - nodes, axis=1)
    print("largest node displacement (morva): %.3f mm" % moved.max())
    print("largest node-position difference morva - SciPy serial: %.4f mm; serial - split: %.2e mm"
          % (np.linalg.norm(kriged - serial, axis=1).max(), np.linalg.norm(serial - split, axis=1).max()))


if __name__ == "__main__":
    main()
