#!/usr/bin/python3
"""Writes the contour sample of the sample body model: skin rings (closed loops of skin nodes at one
height) of the head, neck, trunk and limbs, read from the sample solver deck, in the contour file
format of the contours library (platform/contours/README.md).

Body regions of the sample (the system gives regions no names; these are the sample's own):
  0 head, 1 neck, 2 thorax, 3 abdomen, 4/5 left thigh/leg, 6/7 right thigh/leg,
  8/9 left upper arm/forearm, 10/11 right upper arm/forearm.

usage: make_sample_contours.py DECK OUTPUT
"""

import math
import os
import sys
import tempfile

# (skin part, body region, heights in mm); each height gives the ring of the nearest node plane
RINGS = [
    ("Skin_of_head", 0, [1740.0, 1640.0]),
    ("Skin_of_neck", 1, [1530.0]),
    ("Skin_of_trunk", 2, [1420.0, 1320.0, 1220.0]),
    ("Skin_of_trunk", 3, [1100.0, 1000.0, 920.0]),
    ("Skin_of_left_lower_limb", 4, [820.0, 700.0, 580.0]),
    ("Skin_of_left_lower_limb", 5, [420.0, 280.0, 120.0]),
    ("Skin_of_right_lower_limb", 6, [820.0, 700.0, 580.0]),
    ("Skin_of_right_lower_limb", 7, [420.0, 280.0, 120.0]),
    ("Skin_of_left_upper_limb", 8, [1420.0, 1300.0, 1180.0]),
    ("Skin_of_left_upper_limb", 9, [1060.0, 960.0]),
    ("Skin_of_right_upper_limb", 10, [1420.0, 1300.0, 1180.0]),
    ("Skin_of_right_upper_limb", 11, [1060.0, 960.0]),
]


def read_deck(path):
    """Node coordinates by id, and the shell nodes of each part by title."""
    nodes, titles, part_nodes = {}, {}, {}
    keyword, part_line = None, 0
    with open(path) as f:
        for line in f:
            if line.startswith("$"):
                continue
            if line.startswith("*"):
                keyword, part_line = line.strip(), 0
                continue
            if keyword == "*PART":
                part_line += 1
                if part_line == 1:
                    title = line.strip()
                elif part_line == 2:
                    titles[int(line[0:10])] = title
            elif keyword == "*NODE":
                nodes[int(line[0:8])] = tuple(float(line[8 + 16 * a:24 + 16 * a]) for a in range(3))
            elif keyword == "*ELEMENT_SHELL":
                pid = int(line[8:16])
                ids = [int(line[16 + 8 * k:24 + 8 * k]) for k in range(4)]
                part_nodes.setdefault(pid, set()).update(ids)
    by_title = {titles[pid]: ids for pid, ids in part_nodes.items() if pid in titles}
    return nodes, by_title


def ring(nodes, ids, height):
    """The nodes of the plane nearest to the height, ordered around their centre."""
    z = min({nodes[i][2] for i in ids}, key=lambda v: abs(v - height))
    plane = [i for i in ids if abs(nodes[i][2] - z) < 1e-6]
    cx = sum(nodes[i][0] for i in plane) / len(plane)
    cy = sum(nodes[i][1] for i in plane) / len(plane)
    return sorted(plane, key=lambda i: math.atan2(nodes[i][1] - cy, nodes[i][0] - cx))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[-1].strip())
    nodes, parts = read_deck(sys.argv[1])
    contours = []  # (region, order, node ids)
    for title, region, heights in RINGS:
        for order, h in enumerate(heights):
            contours.append((region, order, ring(nodes, parts[title], h)))
    used = sorted({i for _, _, ids in contours for i in ids})
    out = ["# Skin rings of the sample body model, made by make_sample_contours.py", "contours 1"]
    out += ["node %d %r %r %r" % ((i,) + nodes[i]) for i in used]
    for number, (region, order, ids) in enumerate(contours, start=1):
        out.append("contour %d %d %d %s" % (number, region, order, " ".join(str(i) for i in ids)))
    target = sys.argv[2]
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(target) or ".", delete=False) as f:
        f.write("\n".join(out) + "\n")
    os.chmod(f.name, 0o644)
    os.replace(f.name, target)
    print("%d contours, %d nodes" % (len(contours), len(used)))


if __name__ == "__main__":
    main()
