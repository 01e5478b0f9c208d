#!/usr/bin/python3
"""Generates the sample body model: a simple articulated human-like body standing upright
(x forward, y to the left, z up, millimetres): bone solids for the skull, the spine, the
pelvis, the arms and the legs, each body segment wrapped in a closed skin shell, a few
ligament beams at the knees. Each limb's skin is one shell across the knee or the elbow, and the
space between the limb's bones and its skin is filled with soft-tissue solids ("Flesh_of_..."),
whose outer nodes are the skin's nodes.

Writes into the output folder:
  sample.k            the solver deck (keyword format, fixed-width cards)
  sample_format.xml   its format rules (FormatRules.dtd)
  sample.mmr          the model rules: units, subject, gravity, entities, landmarks, joints,
                      control points, generic metadata, parameter descriptions (ModelRules.dtd)

The element size sets the resolution; --nodes picks the element size that gives about that
many nodes. Names of entities, landmarks and joints are those of the anatomy ontology.
"""

import argparse
import math
import os
import sys
import tempfile


class Mesh:
    def __init__(self):
        self.nodes = []            # (x, y, z), node id = index + 1
        self.solids = []           # (part, [8 node ids])
        self.shells = []           # (part, [4 node ids])
        self.beams = []            # (part, [2 node ids])
        self.parts = {}            # part id -> title
        self.sets = {}             # set id -> [node ids]
        self.frames = {}           # frame id -> (origin, x axis, xy plane) node ids
        self.sections = {}         # section id -> thickness

    def node(self, x, y, z):
        self.nodes.append((x, y, z))
        return len(self.nodes)


def divisions(length, size):
    return max(1, int(math.ceil(length / size - 1e-9)))


def block(mesh, part, lo, hi, size):
    """Hexahedral mesh of an axis-aligned box; returns the grid of node ids [i][j][k]."""
    n = [divisions(hi[a] - lo[a], size) for a in range(3)]
    grid = [[[0] * (n[2] + 1) for _ in range(n[1] + 1)] for _ in range(n[0] + 1)]
    for i in range(n[0] + 1):
        x = lo[0] + (hi[0] - lo[0]) * i / n[0]
        for j in range(n[1] + 1):
            y = lo[1] + (hi[1] - lo[1]) * j / n[1]
            for k in range(n[2] + 1):
                z = lo[2] + (hi[2] - lo[2]) * k / n[2]
                grid[i][j][k] = mesh.node(round(x, 4), round(y, 4), round(z, 4))
    for i in range(n[0]):
        for j in range(n[1]):
            for k in range(n[2]):
                g = grid
                mesh.solids.append((part, [g[i][j][k], g[i + 1][j][k], g[i + 1][j + 1][k], g[i][j + 1][k],
                                           g[i][j][k + 1], g[i + 1][j][k + 1], g[i + 1][j + 1][k + 1],
                                           g[i][j + 1][k + 1]]))
    return grid


def shell_box(mesh, part, lo, hi, size):
    """Closed quad surface of an axis-aligned box, normals outwards; returns its node ids."""
    n = [divisions(hi[a] - lo[a], size) for a in range(3)]
    ids = {}

    def nid(i, j, k):
        key = (i, j, k)
        if key not in ids:
            ids[key] = mesh.node(round(lo[0] + (hi[0] - lo[0]) * i / n[0], 4),
                                 round(lo[1] + (hi[1] - lo[1]) * j / n[1], 4),
                                 round(lo[2] + (hi[2] - lo[2]) * k / n[2], 4))
        return ids[key]

    # each face: fixed axis, its value index, the two running axes in counter-clockwise order
    for axis in range(3):
        a, b = [(1, 2), (2, 0), (0, 1)][axis]
        for side in (0, n[axis]):
            for u in range(n[a]):
                for v in range(n[b]):
                    quad = []
                    for du, dv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        idx = [0, 0, 0]
                        idx[axis] = side
                        idx[a] = u + du
                        idx[b] = v + dv
                        quad.append(nid(*idx))
                    if side == 0:
                        quad = [quad[0], quad[3], quad[2], quad[1]]
                    mesh.shells.append((part, quad))
    return ids, n


def overlap(a, b):
    """Volume shared by two axis-aligned boxes (lo, hi)."""
    v = 1.0
    for ax in range(3):
        d = min(a[1][ax], b[1][ax]) - max(a[0][ax], b[0][ax])
        if d <= 0:
            return 0.0
        v *= d
    return v


def nearest(mesh, candidates, p):
    best, bd = None, None
    for c in candidates:
        q = mesh.nodes[c - 1]
        d = (q[0] - p[0]) ** 2 + (q[1] - p[1]) ** 2 + (q[2] - p[2]) ** 2
        if bd is None or d < bd:
            best, bd = c, d
    return best


def build(size, count_only=False):
    """The model at this element size; with count_only, just its number of nodes."""
    m = Mesh()
    count = [0]
    meta = {"entities": [], "landmarks": [], "joints": [], "bones": {}}
    part_id = [0]

    def new_part(title):
        part_id[0] += 1
        m.parts[part_id[0]] = title
        return part_id[0]

    def bone(name, lo, hi):
        if count_only:
            bone_boxes.append((lo, hi))
            n = [divisions(hi[a] - lo[a], size) for a in range(3)]
            count[0] += (n[0] + 1) * (n[1] + 1) * (n[2] + 1)
            return 0
        bone_boxes.append((lo, hi))
        pid = new_part(name)
        grid = block(m, pid, lo, hi, size)
        flat = [v for plane in grid for row in plane for v in row]
        meta["entities"].append((name, [], [], [pid]))
        meta["bones"][name] = {"lo": lo, "hi": hi, "grid": grid, "nodes": flat}
        return pid

    bone_boxes = []

    def skin(name, lo, hi):
        if count_only:
            n = [divisions(hi[a] - lo[a], size) for a in range(3)]
            count[0] += (n[0] + 1) * (n[1] + 1) * (n[2] + 1) - (n[0] - 1) * (n[1] - 1) * (n[2] - 1)
            return 0
        pid = new_part(name)
        ids, n = shell_box(m, pid, lo, hi, size)
        meta["entities"].append((name, [], [pid], []))
        meta.setdefault("skins", {})[name] = (lo, hi, ids, n)
        return pid

    def flesh(name, skin_name, lo, hi):
        """Soft-tissue hexahedra on the skin box's grid, leaving out the cells that overlap a bone;
        the nodes on the box's faces are the skin's."""
        n = [divisions(hi[a] - lo[a], size) for a in range(3)]
        if count_only:
            inside = (n[0] - 1) * (n[1] - 1) * (n[2] - 1)
            vol = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2])
            covered = sum(overlap(b, (lo, hi)) for b in bone_boxes)
            count[0] += int(inside * max(0.0, 1.0 - covered / vol))
            return 0
        skin_ids = meta["skins"][skin_name][2]
        coord = [[lo[a] + (hi[a] - lo[a]) * i / n[a] for i in range(n[a] + 1)] for a in range(3)]
        pid = new_part(name)
        own = {}

        def nid(i, j, k):
            key = (i, j, k)
            if key in skin_ids:
                return skin_ids[key]
            if key not in own:
                own[key] = m.node(round(coord[0][i], 4), round(coord[1][j], 4), round(coord[2][k], 4))
            return own[key]

        for i in range(n[0]):
            for j in range(n[1]):
                for k in range(n[2]):
                    cell = ((coord[0][i], coord[1][j], coord[2][k]), (coord[0][i + 1], coord[1][j + 1], coord[2][k + 1]))
                    if any(overlap(b, cell) > 0 for b in bone_boxes):
                        continue
                    m.solids.append((pid, [nid(i, j, k), nid(i + 1, j, k), nid(i + 1, j + 1, k), nid(i, j + 1, k),
                                           nid(i, j, k + 1), nid(i + 1, j, k + 1), nid(i + 1, j + 1, k + 1),
                                           nid(i, j + 1, k + 1)]))
        meta["entities"].append((name, [], [], [pid]))
        return pid

    # spine: C1 (top) .. L5, above the sacrum
    labels = ["C%d" % i for i in range(1, 8)] + ["T%d" % i for i in range(1, 13)] + ["L%d" % i for i in range(1, 6)]
    z = 1560.0
    heights = {"C": 14.0, "T": 20.0, "L": 26.0}
    widths = {"C": 30.0, "T": 36.0, "L": 46.0}
    spine_boxes = {}
    for lab in labels:
        h, w = heights[lab[0]], widths[lab[0]]
        lo, hi = (-60.0 - w / 2, -w / 2, z - h), (-60.0 + w / 2, w / 2, z)
        bone(lab, lo, hi)
        spine_boxes[lab] = (lo, hi)
        z -= h + 4.0  # a disc gap
    sacrum_top = z
    bone("Sacrum", (-90.0, -40.0, sacrum_top - 70.0), (-30.0, 40.0, sacrum_top))
    bone("Skull", (-90.0, -75.0, 1580.0), (100.0, 75.0, 1780.0))
    for side, s in (("Left", 1.0), ("Right", -1.0)):
        lo_y, hi_y = sorted((s * 40.0, s * 140.0))
        bone(side + "_hip_bone", (-70.0, lo_y, 900.0), (60.0, hi_y, 1040.0))
        fy = sorted((s * 75.0, s * 105.0))
        bone(side + "_femur", (-15.0, fy[0], 540.0), (15.0, fy[1], 900.0))
        bone(side + "_tibia", (-10.0, fy[0], 90.0), (20.0, fy[1], 520.0))
        fib = sorted((s * 110.0, s * 124.0))
        bone(side + "_fibula", (-20.0, fib[0], 100.0), (-6.0, fib[1], 480.0))
        sc = sorted((s * 110.0, s * 170.0))
        bone(side + "_scapula", (-90.0, sc[0], 1380.0), (-60.0, sc[1], 1480.0))
        hy = sorted((s * 175.0, s * 205.0))
        bone(side + "_humerus", (-15.0, hy[0], 1140.0), (15.0, hy[1], 1440.0))
        bone(side + "_ulna", (-15.0, hy[0], 880.0), (-2.0, hy[1], 1120.0))
        bone(side + "_radius", (2.0, hy[0], 880.0), (15.0, hy[1], 1110.0))

    skin("Skin_of_head", (-110.0, -95.0, 1575.0), (120.0, 95.0, 1800.0))
    skin("Skin_of_neck", (-110.0, -60.0, 1480.0), (20.0, 60.0, 1575.0))
    skin("Skin_of_trunk", (-130.0, -160.0, 880.0), (110.0, 160.0, 1480.0))
    for side, s in (("left", 1.0), ("right", -1.0)):
        ly = sorted((s * 20.0, s * 165.0))
        skin("Skin_of_%s_lower_limb" % side, (-75.0, ly[0], 40.0), (85.0, ly[1], 880.0))
        flesh("Flesh_of_%s_lower_limb" % side, "Skin_of_%s_lower_limb" % side, (-75.0, ly[0], 40.0), (85.0, ly[1], 880.0))
        ay = sorted((s * 160.0, s * 225.0))
        skin("Skin_of_%s_upper_limb" % side, (-40.0, ay[0], 860.0), (40.0, ay[1], 1470.0))
        flesh("Flesh_of_%s_upper_limb" % side, "Skin_of_%s_upper_limb" % side, (-40.0, ay[0], 860.0), (40.0, ay[1], 1470.0))

    if count_only:
        return count[0]
    # knee ligaments: beams from the femur's lower end to the tibia's upper end
    lig = new_part("Knee_ligaments")
    for side in ("Left", "Right"):
        fem, tib = meta["bones"][side + "_femur"], meta["bones"][side + "_tibia"]
        for dx in (-8.0, 12.0):
            a = nearest(m, fem["nodes"], (dx, (fem["lo"][1] + fem["hi"][1]) / 2, fem["lo"][2]))
            b = nearest(m, tib["nodes"], (dx, (tib["lo"][1] + tib["hi"][1]) / 2, tib["hi"][2]))
            m.beams.append((lig, [a, b]))
    meta["ligaments_part"] = lig
    return m, meta


def on_bone(m, meta, name, rel):
    """Node of a bone nearest to a point given relative to its box (0..1 per axis)."""
    b = meta["bones"][name]
    p = [b["lo"][a] + rel[a] * (b["hi"][a] - b["lo"][a]) for a in range(3)]
    return nearest(m, b["nodes"], p)


def face_nodes(meta, name, top):
    grid = meta["bones"][name]["grid"]
    k = len(grid[0][0]) - 1 if top else 0
    return [grid[i][j][k] for i in range(len(grid)) for j in range(len(grid[0]))]


def landmarks(m, meta):
    lm = []  # (name, type, nodes)

    def point(name, bone, rel):
        lm.append((name, "POINT", [on_bone(m, meta, bone, rel)]))

    labels = ["C%d" % i for i in range(1, 8)] + ["T%d" % i for i in range(1, 13)] + ["L%d" % i for i in range(1, 6)]
    for lab in labels:
        lm.append(("Center_upper_plate_of_" + lab, "BARYCENTER", face_nodes(meta, lab, True)))
        lm.append(("Center_lower_plate_of_" + lab, "BARYCENTER", face_nodes(meta, lab, False)))
        point("Lower_articular_facet_of_%s_R" % lab, lab, (0.0, 0.0, 0.0))
        point("Lower_articular_facet_of_%s_L" % lab, lab, (0.0, 1.0, 0.0))
    lm.append(("Center_Sacral_Plate", "BARYCENTER", face_nodes(meta, "Sacrum", True)))
    lm.append(("Center_atlanto_occipital_joint", "BARYCENTER", face_nodes(meta, "Skull", False)))
    for side, s, short in (("left", 0, "L"), ("right", 1, "R")):
        S = side.capitalize()
        hip = S + "_hip_bone"
        lat = 1.0 if side == "left" else 0.0   # lateral face of a left bone is at +y
        med = 1.0 - lat
        point(short + "ASIS", hip, (1.0, lat, 0.8))
        point(short + "PSIS", hip, (0.0, med, 0.8))
        point(S + "_acetabular_center", hip, (0.5, med, 0.1))
        fem = S + "_femur"
        ring = [n for n in meta["bones"][fem]["nodes"] if m.nodes[n - 1][2] >= meta["bones"][fem]["hi"][2] - 1e-6]
        lm.append(("Head_center_of_%s_femur" % side, "SPHERE", ring))
        point("Lateral_epicondyle_of_%s_femur" % side, fem, (0.5, lat, 0.0))
        point("Medial_epicondyle_of_%s_femur" % side, fem, (0.5, med, 0.0))
        tib = S + "_tibia"
        point("Medial_point_medial_condyle_of_%s_tibia" % side, tib, (0.5, med, 1.0))
        point("Lateral_point_lateral_condyle_of_%s_tibia" % side, tib, (0.5, lat, 1.0))
        point("Tip_medial_malleolus_of_%s_tibia" % side, tib, (0.5, med, 0.0))
        point("Tip_lateral_malleolus_of_%s_fibula" % side, S + "_fibula", (0.5, lat, 0.0))
        hum = S + "_humerus"
        point("Head_center_of_%s_humerus" % side, hum, (0.5, 0.5, 1.0))
        point("Lateral_epicondyle_of_%s_humerus" % side, hum, (0.5, lat, 0.0))
        point("Medial_epicondyle_of_%s_humerus" % side, hum, (0.5, med, 0.0))
        point("Styloid_process_of_%s_ulna" % side, S + "_ulna", (0.5, 0.5, 0.0))
        point("Styloid_process_of_%s_radius" % side, S + "_radius", (0.5, 0.5, 0.0))
    # Skin points for the stature: the top of the head and the lowest point under each heel (below the
    # tibia, where the leg's skin box closes).
    head = meta["skins"]["Skin_of_head"]
    lm.append(("Vertex", "POINT", [on_skin(m, meta, "Skin_of_head",
                                           ((head[0][0] + head[1][0]) / 2, 0.0, head[1][2]))]))
    for side in ("left", "right"):
        tib = meta["bones"][side.capitalize() + "_tibia"]
        heel = ((tib["lo"][0] + tib["hi"][0]) / 2, (tib["lo"][1] + tib["hi"][1]) / 2,
                meta["skins"]["Skin_of_%s_lower_limb" % side][0][2])
        lm.append(("Sole_of_%s_heel" % side, "POINT", [on_skin(m, meta, "Skin_of_%s_lower_limb" % side, heel)]))
    return lm


def on_skin(m, meta, name, p):
    """Node of a skin shell nearest to a point."""
    return nearest(m, meta["skins"][name][2].values(), p)


def joints(m, meta):
    """Joint frames (three nodes each on each bone) and the joints between bone pairs."""
    pairs = [("Atlanto_occipital_joint", "Skull", "C1")]
    labels = ["C%d" % i for i in range(1, 8)] + ["T%d" % i for i in range(1, 13)] + ["L%d" % i for i in range(1, 6)]
    for a, b in zip(labels, labels[1:]):
        pairs.append(("%s_%s_joint" % (a, b), a, b))
    pairs.append(("L5_S1_joint", "L5", "Sacrum"))
    for S in ("Left", "Right"):
        pairs += [(S + "_hip_joint", S + "_hip_bone", S + "_femur"),
                  (S + "_knee_joint", S + "_femur", S + "_tibia"),
                  (S + "_glenohumeral_joint", S + "_scapula", S + "_humerus"),
                  (S + "_elbow_joint", S + "_humerus", S + "_ulna")]
    out = []
    fid = 0
    for name, b1, b2 in pairs:
        ids = []
        for bone, rel_z in ((b1, 0.0), (b2, 1.0)):
            fid += 1
            o = on_bone(m, meta, bone, (0.5, 0.5, rel_z))
            x = on_bone(m, meta, bone, (1.0, 0.5, rel_z))
            y = on_bone(m, meta, bone, (0.5, 1.0, rel_z))
            m.frames[fid] = (o, x, y)
            ids.append(fid)
        out.append((name, b1, b2, ids[0], ids[1]))
    return out


def write_deck(m, path):
    def fmt(v):
        s = repr(float(v))
        return s if len(s) < 16 else "%.9g" % v

    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path) or ".", delete=False) as f:
        w = f.write
        w("$ Sample body model generated by make_sample_model.py\n*KEYWORD\n")
        for pid, title in sorted(m.parts.items()):
            w("*PART\n%s\n%10d%10d%10d\n" % (title, pid, 1 if title.startswith("Skin") else 0, 1))
        w("*SECTION_SHELL\n%10d%10d\n%10s%10s%10s%10s\n" % (1, 16, "1.2", "1.2", "1.2", "1.2"))
        w("*SECTION_SHELL\n%10d%10d\n%10s%10s%10s%10s\n" % (2, 16, "2.0", "2.0", "2.0", "2.0"))
        w("*NODE\n")
        w("".join("%8d%16s%16s%16s\n" % (i + 1, fmt(p[0]), fmt(p[1]), fmt(p[2])) for i, p in enumerate(m.nodes)))
        eid = 0
        w("*ELEMENT_SOLID\n")
        lines = []
        for part, n in m.solids:
            eid += 1
            lines.append("%8d%8d" % (eid, part) + "".join("%8d" % v for v in n) + "\n")
        w("".join(lines))
        w("*ELEMENT_SHELL\n")
        lines = []
        for part, n in m.shells:
            eid += 1
            lines.append("%8d%8d" % (eid, part) + "".join("%8d" % v for v in n) + "\n")
        w("".join(lines))
        w("*ELEMENT_BEAM\n")
        for part, n in m.beams:
            eid += 1
            w("%8d%8d%8d%8d\n" % (eid, part, n[0], n[1]))
        for sid, ids in sorted(m.sets.items()):
            w("*SET_NODE_LIST\n%10d\n" % sid)
            for i in range(0, len(ids), 8):
                w("".join("%10d" % v for v in ids[i:i + 8]) + "\n")
        for fid, (o, x, y) in sorted(m.frames.items()):
            w("*DEFINE_COORDINATE_NODES\n%10d%10d%10d%10d\n" % (fid, o, x, y))
        w("*END\n")
    os.chmod(f.name, 0o644)
    os.replace(f.name, path)


FORMAT_RULES = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE FormatRules SYSTEM "FormatRules.dtd">
<FormatRules version="1.0" name="keyword deck, fixed-width cards">
  <syntax comment="$" keyword="*" separator=","/>
  <keyword name="*NODE" kind="node" widths="8 16 16 16 8 8"/>
  <keyword name="*ELEMENT_SOLID" kind="element3D" widths="8 8 8 8 8 8 8 8 8 8"/>
  <keyword name="*ELEMENT_SHELL" kind="element2D" widths="8 8 8 8 8 8"/>
  <keyword name="*ELEMENT_BEAM" kind="element1D" widths="8 8 8 8 8"/>
  <keyword name="*PART" kind="part" widths="10 10 10 10 10 10 10 10" titleLine="1"/>
  <keyword name="*SET_NODE_LIST" kind="nodeSet" widths="10 10 10 10 10 10 10 10"/>
  <keyword name="*DEFINE_COORDINATE_NODES" kind="frame" widths="10 10 10 10"/>
  <keyword name="*SECTION_SHELL" kind="parameter" widths="10 10 10 10 10 10 10 10"
           fields="id - - - - - - -; thickness thickness thickness thickness - - - -"/>
  <keyword name="*END" kind="end"/>
</FormatRules>
"""


def xml_ids(ids):
    return " ".join(str(i) for i in ids)


def write_rules(m, meta, lms, jts, path):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!DOCTYPE ModelRules SYSTEM "ModelRules.dtd">',
           '<ModelRules version="1.0">',
           '  <source model="sample.k" formatRules="sample_format.xml"/>',
           '  <units length="mm" mass="kg" age="year"/>',
           '  <anthropometry age="35" weight="75" height="1800"/>',
           '  <gravity x="0" y="0" z="-9810"/>']
    for name, g1, g2, g3 in meta["entities"]:
        e = ['  <entity name="%s">' % name]
        if g2:
            e.append("<groups2D>%s</groups2D>" % xml_ids(g2))
        if g3:
            e.append("<groups3D>%s</groups3D>" % xml_ids(g3))
        out.append("".join(e) + "</entity>")
    for name, typ, nodes in sorted(lms):
        out.append('  <landmark name="%s" type="%s"><nodes>%s</nodes></landmark>' % (name, typ, xml_ids(nodes)))
    trunk = [pid for pid, t in m.parts.items() if t == "Skin_of_trunk"]
    out.append('  <genericmetadata name="Seat_contact_area"><groups2D>%s</groups2D></genericmetadata>'
               % xml_ids(trunk))
    out.append('  <genericmetadata name="Knee_ligaments"><groups1D>%d</groups1D></genericmetadata>'
               % meta["ligaments_part"])
    out.append('  <genericmetadata name="Waist_domainBoundary"><groupNodes>1</groupNodes></genericmetadata>')
    out.append('  <contact name="Left_femur_skin" type="ATTACHED" entity1="Left_femur" '
               'entity2="Skin_of_left_lower_limb" thickness="0"/>')
    for name, b1, b2, f1, f2 in jts:
        out.append('  <joint name="%s" constrainedDof="HARD" entity1="%s" entity2="%s" frame1="%d" frame2="%d" '
                   'dof="1 1 1 0 0 0"/>' % (name, b1, b2, f1, f2))
    out.append('  <anatomicalJoint name="Left_shoulder_joint" entityJoint="Left_glenohumeral_joint"/>')
    out.append('  <anatomicalJoint name="Right_shoulder_joint" entityJoint="Right_glenohumeral_joint"/>')
    src = meta["cp_nodes"]
    out.append('  <controlPoint name="Skin_source" role="SOURCE" globalBone="0" globalSkin="1" globalWeight="0.5">'
               '<nodes>%s</nodes><weights>%s</weights></controlPoint>'
               % (xml_ids(src), " ".join("0.1" for _ in src)))
    out.append('  <controlPoint name="Skin_target" role="TARGET"><points>%s</points></controlPoint>'
               % " ".join("%r %r %r" % (p[0] + 5.0, p[1], p[2]) for p in (m.nodes[n - 1] for n in src)))
    out.append('  <korpoParameter name="Skin_thickness" source="thickness"><ids>1 2</ids></korpoParameter>')
    out.append("</ModelRules>")
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path) or ".", delete=False) as f:
        f.write("\n".join(out) + "\n")
    os.chmod(f.name, 0o644)
    os.replace(f.name, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", required=True, help="output folder")
    ap.add_argument("--element-size", type=float, default=None, help="element size in mm (default 20)")
    ap.add_argument("--nodes", type=int, default=None, help="aim at about this many nodes")
    args = ap.parse_args()
    size = args.element_size or 20.0
    if args.nodes:
        # the node count falls as the element size grows: bisection on the exact count
        lo, hi = 0.05, 200.0
        for _ in range(60):
            mid = math.sqrt(lo * hi)
            lo, hi = (mid, hi) if build(mid, count_only=True) > args.nodes else (lo, mid)
        size = hi
    os.makedirs(args.out, exist_ok=True)
    m, meta = build(size)
    # a ring of trunk skin nodes at the waist (node set 1) and a few skin control points
    trunk_nodes = sorted({n for part, q in m.shells if m.parts[part] == "Skin_of_trunk" for n in q})
    zs = sorted({m.nodes[n - 1][2] for n in trunk_nodes})
    waist = min(zs, key=lambda z: abs(z - 1000.0))
    m.sets[1] = [n for n in trunk_nodes if abs(m.nodes[n - 1][2] - waist) < 1e-6 and
                 (abs(abs(m.nodes[n - 1][1]) - 160.0) < 1e-6 or m.nodes[n - 1][0] in (-130.0, 110.0))]
    meta["cp_nodes"] = trunk_nodes[:: max(1, len(trunk_nodes) // 12)][:12]
    lms = landmarks(m, meta)
    jts = joints(m, meta)
    write_deck(m, os.path.join(args.out, "sample.k"))
    with open(os.path.join(args.out, "sample_format.xml"), "w") as f:
        f.write(FORMAT_RULES)
    write_rules(m, meta, lms, jts, os.path.join(args.out, "sample.mmr"))
    print("%d nodes, %d solids, %d shells, %d beams, element size %.3f mm"
          % (len(m.nodes), len(m.solids), len(m.shells), len(m.beams), size))


if __name__ == "__main__":
    sys.exit(main())
