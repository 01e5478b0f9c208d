"""Writes the landmarks of the application's current model into a CSV file (the anthropometry
predictor's landmark input).

    exportLandmarks.py OUTPUT_CSV

OUTPUT_CSV gets a comment line, then one line a landmark, "name,x,y,z" in millimetres, in name
order. The model is reached through the scripting module alone: the current project is saved into a
scratch folder beside the output file, and each landmark is computed from the saved model file the
way the body-model library places it: a point landmark at its first node, a barycentre at the mean
of its nodes, a sphere at the centre of the least-squares sphere through its nodes (the mean when
they are fewer than four or lie on a plane). The output is written whole or not at all, and the
scratch folder is removed.
"""
import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy as np

import _app

MILLIMETRES = {"m": 1000.0, "dm": 100.0, "cm": 10.0, "mm": 1.0}


def ids(element):
    return [int(v) for v in element.text.split()] if element is not None and element.text else []


def read_model(path):
    """Node coordinates by id, node groups by id, landmarks (name, type, node ids) and the length unit."""
    root = ElementTree.parse(path).getroot()
    fem = root.find("fem")
    nodes = {}
    text = fem.find("nodes").text or ""
    for line in text.splitlines():
        fields = line.split()
        if fields:
            nodes[int(fields[0])] = np.array([float(v) for v in fields[1:4]])
    groups = {int(g.get("id")): ids(g) for g in fem.findall("groupNode")}
    metadata = root.find("metadata")
    landmarks = []
    unit = "mm"
    if metadata is not None:
        units = metadata.find("units")
        if units is not None:
            unit = units.get("length", "mm")
        for landmark in metadata.findall("landmark"):
            members = ids(landmark.find("nodes"))
            for group in ids(landmark.find("groupNodes")):
                members += groups[group]
            landmarks.append((landmark.get("name"), landmark.get("type", "POINT"), members))
    return nodes, landmarks, unit


def position(kind, points):
    if kind == "POINT":
        return points[0]
    mean = points.mean(axis=0)
    if kind == "BARYCENTER" or len(points) < 4:
        return mean
    # |p|^2 = 2 p.c + k around the mean: the centre c of the best sphere.
    centred = points - mean
    a = np.hstack([2.0 * centred, np.ones((len(points), 1))])
    b = (centred ** 2).sum(axis=1)
    if np.linalg.matrix_rank(a) < 4:
        return mean
    solution = np.linalg.lstsq(a, b, rcond=None)[0]
    return mean + solution[:3]


def main(argv):
    if len(argv) != 2:
        raise SystemExit("usage: exportLandmarks.py OUTPUT_CSV")
    output = os.path.abspath(argv[1])
    folder = os.path.dirname(output)
    os.makedirs(folder, exist_ok=True)
    project = _app.Context_project(_app.Context_instance())
    scratch = tempfile.mkdtemp(prefix="landmarks-", dir=folder)
    try:
        _app.Project_write(project, os.path.join(scratch, "current.mpj"))
        nodes, landmarks, unit = read_model(os.path.join(scratch, "current.mmd"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    scale = MILLIMETRES[unit]
    lines = ["# landmarks of the current model, in mm: name,x,y,z"]
    for name, kind, members in sorted(landmarks):
        missing = [n for n in members if n not in nodes]
        if not members or missing:
            raise RuntimeError("landmark %s has no node or unknown nodes %s" % (name, missing))
        p = position(kind, np.array([nodes[n] for n in members])) * scale
        lines.append("%s,%.10g,%.10g,%.10g" % (name, p[0], p[1], p[2]))
    partial = output + ".part"
    with open(partial, "w") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(partial, output)
    _app.logInfo("%d landmarks written to %s" % (len(landmarks), output))


main(sys.argv)
