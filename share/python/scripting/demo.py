"""Demo batch job on the sample project: scale it to a target stature with the anthropometric model, position the
left knee by simulation, grow the model by control-point kriging, save the project, export the model as a keyword
deck, print a summary and draw a before/after picture.

    morva-batch share/python/scripting/demo.py OUTPUT_FOLDER

The output folder must be absolute: the script runner works in the script's own folder.
"""
import json
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SHARE = os.path.normpath(os.path.join(HERE, "..", ".."))
SAMPLE = os.path.join(SHARE, "project", "sample.mpj")
KRIGING_FACTOR = 1.03
STATURE_FACTOR = 1.05
ANTHROPOMETRIC_MODEL = os.path.join(SHARE, "bodygauge", "sample_anthropometricModel.xml")


def read_deck(path):
    """Nodes {id: (x, y, z)} and element connectivities by part id, from a keyword deck."""
    nodes, elements, parts = {}, {}, {}
    keyword, part_title = None, False
    with open(path) as deck:
        for line in deck:
            if line.startswith("$"):
                continue
            if line.startswith("*"):
                keyword = line.strip().upper()
                part_title = keyword == "*PART"
                continue
            fields = line.split()
            if not fields:
                continue
            if keyword == "*PART":
                if part_title:
                    title, part_title = line.strip(), False
                else:
                    parts[int(fields[0])] = title
            elif keyword == "*NODE":
                nodes[int(fields[0])] = tuple(float(v) for v in fields[1:4])
            elif keyword in ("*ELEMENT_SOLID", "*ELEMENT_SHELL"):
                elements.setdefault(int(fields[1]), []).append([int(v) for v in fields[2:]])
    return nodes, elements, parts


def part_nodes(deck, name):
    nodes, elements, parts = deck
    ids = {n for pid, title in parts.items() if title == name for e in elements.get(pid, []) for n in e}
    return sorted(ids)


def rotation(before, after):
    """Least-squares rotation taking the points `before` onto `after`."""
    a, b = before - before.mean(axis=0), after - after.mean(axis=0)
    u, _, vt = np.linalg.svd(a.T @ b)
    d = np.diag([1.0, 1.0, np.sign(np.linalg.det(vt.T @ u.T))])
    return vt.T @ d @ u.T


def knee_angle(before, after):
    """Flexion of the tibia relative to the femur, in degrees."""
    def turn(bone):
        ids = part_nodes(before, bone)
        return rotation(np.array([before[0][i] for i in ids]), np.array([after[0][i] for i in ids]))
    relative = turn("Left_tibia") @ turn("Left_femur").T
    return float(np.degrees(np.arccos(np.clip((np.trace(relative) - 1.0) / 2.0, -1.0, 1.0))))


def find_deck(folder):
    decks = [f for f in sorted(os.listdir(folder)) if f.endswith(".k")]
    if not decks:
        raise RuntimeError("no keyword deck was exported into " + folder)
    return os.path.join(folder, decks[0])


def display_reachable():
    """Whether an X server answers: VTK's X render window aborts the whole process when none does."""
    if not os.environ.get("DISPLAY"):
        return False
    import ctypes
    try:
        x11 = ctypes.CDLL("libX11.so.6")
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    x11.XCloseDisplay(display)
    return True


def picture(before, after, path):
    """Side view of the model before (left) and after (right) the job, bones bright, skin see-through.
    Returns False, after one line saying so, when there is no display to draw on."""
    import vtk

    if vtk.vtkRenderWindow().GetClassName() == "vtkXOpenGLRenderWindow" and not display_reachable():
        print("demo: no X display, picture skipped (scripts/demo.sh draws it on a virtual one)")
        return False
    # One frame for both sides, so that a change of size shows.
    coords = np.array(list(before[0].values()) + list(after[0].values()))
    low, high = coords.min(axis=0), coords.max(axis=0)
    bounds = [low[0], high[0], low[1], high[1], low[2], high[2]]
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(1200, 800)
    for index, deck in enumerate((before, after)):
        nodes, elements, parts = deck
        renderer = vtk.vtkRenderer()
        renderer.SetViewport(index * 0.5, 0.0, index * 0.5 + 0.5, 1.0)
        renderer.SetBackground(1.0, 1.0, 1.0)
        ids = sorted(nodes)
        position = {n: i for i, n in enumerate(ids)}
        points = vtk.vtkPoints()
        for n in ids:
            points.InsertNextPoint(nodes[n])
        for pid, cells in elements.items():
            title = parts.get(pid, "")
            grid = vtk.vtkUnstructuredGrid()
            grid.SetPoints(points)
            for cell in cells:
                kind = vtk.VTK_HEXAHEDRON if len(cell) == 8 else vtk.VTK_QUAD if len(cell) == 4 else None
                if kind is None:
                    continue
                grid.InsertNextCell(kind, len(cell), [position[n] for n in cell])
            surface = vtk.vtkDataSetSurfaceFilter()
            surface.SetInputData(grid)
            mapper = vtk.vtkPolyDataMapper()
            mapper.SetInputConnection(surface.GetOutputPort())
            actor = vtk.vtkActor()
            actor.SetMapper(mapper)
            if title.startswith("Skin"):
                actor.GetProperty().SetColor(0.95, 0.75, 0.6)
                actor.GetProperty().SetOpacity(0.25)
            elif title.startswith("Flesh") or title.startswith("Knee"):
                continue
            else:
                actor.GetProperty().SetColor(0.85, 0.82, 0.7)
            renderer.AddActor(actor)
        text = vtk.vtkTextActor()
        text.SetInput("before" if index == 0 else "after")
        text.GetTextProperty().SetColor(0.0, 0.0, 0.0)
        text.GetTextProperty().SetFontSize(28)
        text.SetPosition(20, 20)
        renderer.AddViewProp(text)
        camera = renderer.GetActiveCamera()
        camera.SetFocalPoint(0.0, 0.0, 0.0)
        camera.SetPosition(0.0, -1.0, 0.0)  # looking along +y: the sagittal plane, knee flexion visible
        camera.SetViewUp(0.0, 0.0, 1.0)
        renderer.ResetCamera(bounds)
        window.AddRenderer(renderer)
    window.Render()
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.ReadFrontBufferOff()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(path)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
    return True


def write_points(path, points):
    with open(path, "w") as f:
        f.writelines("%.6f %.6f %.6f\n" % tuple(p) for p in points)


def control_points(nodes, factor):
    """A grid of control points around the model and their targets: the model grown by `factor` about the
    middle of its soles (the lowest node layer), as a stature change would grow it."""
    coords = np.array(list(nodes.values()))
    low, high = coords.min(axis=0), coords.max(axis=0)
    margin = 0.05 * (high - low)
    axes = [np.linspace(low[i] - margin[i], high[i] + margin[i], n) for i, n in enumerate((4, 4, 8))]
    sources = np.array([(x, y, z) for x in axes[0] for y in axes[1] for z in axes[2]])
    centre = np.array([(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, low[2]])
    return sources, centre + factor * (sources - centre)


def krige_to_control_points(project, folder, nodes, factor):
    """Control-point kriging as a script does it: the points from files, gathered into two sets, handed to
    a kriging parameters object, applied to the project's model. Returns the number of control points."""
    import _app
    import FieldWarp
    import korpo

    sources, targets = control_points(nodes, factor)
    source_file, target_file = os.path.join(folder, "cp_source.txt"), os.path.join(folder, "cp_target.txt")
    write_points(source_file, sources)
    write_points(target_file, targets)
    _app.loadSourceCPs(project, source_file, "demo_source")
    _app.loadTargetCPs(project, target_file, "demo_target")
    source, target = korpo.InteractionControlPoint(), korpo.InteractionControlPoint()
    project.collectControlPoints(source, target, {"demo_target": "demo_source"})
    kriging = FieldWarp.IntermediateTargetsInterface(project.model())
    kriging.setControlPoints(source, target)
    _app.applyCPScalingTarget(project, kriging, False)
    return source.getNbControlPt()


def stature(deck):
    """Height of the standing model: from the top of the head to the soles."""
    z = [p[2] for p in deck[0].values()]
    return max(z) - min(z)


def scale_to_stature(project, folder, value):
    """Anthropometric scaling as a script does it: the sample's anthropometric model (its "Stature" dimension runs
    from the top of the head to the left sole) and a target file with the stature wanted, read into a target list
    of its own so that the project's other targets stay out of this step."""
    import _app
    import app

    _app.importSimplifiedScalableModel(project, ANTHROPOMETRIC_MODEL)
    path = os.path.join(folder, "stature.mtt")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE targets SYSTEM "target.dtd">\n<targets>\n'
                '    <anthropoDimension name="Stature" unit="mm" absolute="%.1f"/>\n</targets>\n' % value)
    holder = app.Project()  # an empty project: its target list holds the stature target alone
    holder.loadTarget(path)
    _app.applyAnthropoScalingTarget(project, holder.target())


def main():
    import _app
    import app

    if len(sys.argv) < 2 or not os.path.isabs(sys.argv[1]):
        raise SystemExit("usage: morva-batch demo.py ABSOLUTE_OUTPUT_FOLDER")
    out = sys.argv[1]
    before_dir, scaled_dir, after_dir = (os.path.join(out, name) for name in ("before", "scaled", "deck"))
    for folder in (out, before_dir, scaled_dir, after_dir):
        os.makedirs(folder, exist_ok=True)
    timings = {}

    start = time.monotonic()
    project = app.Project(SAMPLE)
    project.exportModel(before_dir)
    timings["open"] = time.monotonic() - start

    # The model scaled to a stature 5% above its own; the scaled model is exported to measure it.
    start = time.monotonic()
    before = read_deck(find_deck(before_dir))
    stature_target = round(STATURE_FACTOR * stature(before), 1)
    scale_to_stature(project, out, stature_target)
    project.exportModel(scaled_dir)
    scaled = read_deck(find_deck(scaled_dir))
    timings["stature scaling"] = time.monotonic() - start

    start = time.monotonic()
    _app.physPosiDeform(project, project.target())
    timings["positioning"] = time.monotonic() - start

    # Then the positioned model grows by 3% through control-point kriging.
    start = time.monotonic()
    control_point_count = krige_to_control_points(project, out, before[0], KRIGING_FACTOR)
    timings["control-point kriging"] = time.monotonic() - start

    start = time.monotonic()
    project.write(os.path.join(out, "demo.mpj"))
    project.exportModel(after_dir)
    timings["save and export"] = time.monotonic() - start

    after = read_deck(find_deck(after_dir))
    moves = np.array([np.linalg.norm(np.subtract(after[0][n], before[0][n])) for n in before[0]])
    summary = {
        "nodes": len(after[0]),
        "moved nodes": int((moves > 1e-9).sum()),
        "largest displacement": float(moves.max()),
        "mean displacement of moved nodes": float(moves[moves > 1e-9].mean()) if (moves > 1e-9).any() else 0.0,
        "knee flexion (degrees)": knee_angle(before, after),
        "control points": control_point_count,
        "stature (mm)": {"before": round(stature(before), 1), "target": stature_target,
                         "after scaling": round(stature(scaled), 1), "after kriging": round(stature(after), 1)},
        "timings (s)": {k: round(v, 2) for k, v in timings.items()},
        "deck": find_deck(after_dir),
    }
    picture(before, after, os.path.join(out, "before_after.png"))
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump(summary, f, indent=2)
    print("demo: opened the sample project, scaled it to a stature of %.1f mm with the anthropometric model, "
          "positioned the left knee by simulation, grew the model by %d%% with control-point kriging, saved and "
          "exported" % (stature_target, round(100 * (KRIGING_FACTOR - 1))))
    for key, value in summary.items():
        print("demo: %s: %s" % (key, value))


main()
