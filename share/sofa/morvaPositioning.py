"""Physics-based positioning of the shared project's body model (scenes "scenePrepareDeforming.py"
and "scenePositioning.py").

Bones are rigid frames carrying their nodes. Joint controllers turn the bones beyond a joint about
the joint's frame, a little each step, until the joint's target angles are reached; a bone that no
joint holds rides with the nearest jointed bone, and fixed bones never move.

The soft tissue of each limb (its "Flesh_of_..." solids and the skin sharing their nodes) is carried
by its bones. A tissue node rides rigidly with the bone nearest to it, except near a joint that
turns and that the tissue spans: there the tissue turns about the joint's axis by a share of the
joint's angle that grows smoothly from nothing on one side to the whole on the other. The stretch
of the tissue is spread over a stretch of limb long enough (BEND_REACH times the tissue's reach from
the axis, times the tangent of half the angle) that the inner side of the turn is shortened without
folding: no solid turns inside out and the tissue behind a flexed knee does not pass through
itself. (An elastic solid with the nodes next to the bones held gave inverted solids behind the
knee from about 60 degrees on: the held nodes of both bones pinch the tissue between them. Bending
the tissue like a beam along an arc kept the solids squarer, but moved the tissue at the joint's
line up to 64 mm away from the bone ends next to it; the smooth turn keeps it within 30 mm.) Tissue
of limbs whose bones do not move is left untouched.

The run stops by itself once every joint reached its target and the tissue is at rest, or at the
iteration limit of the module parameters; stopping there with the tissue still moving is reported
as a warning, and so is any solid left inverted.
"""

import math

import numpy as np
from scipy.spatial import cKDTree

import Sofa

# The scene being run, reached by its three controllers.
current = None

FLESH_PREFIX = "Flesh_of_"
SKIN_PREFIX = "Skin_of_"
APPROACH_STEPS = 20      # steps taken to reach a joint target (fewer when the iteration limit is low)
BEND_REACH = 2.0         # half the turning stretch of limb, over the tissue's reach from the axis (at 90 degrees)
MAX_BEND = math.radians(170.0)  # a turning stretch is planned for at most this angle
SENDER = "morvaPositioning"


def model():
    import SofaMorva
    if not SofaMorva.hasProject():
        raise RuntimeError("no project set")
    return SofaMorva


def rotation(axis, angle):
    a = np.asarray(axis, float)
    a = a / np.linalg.norm(a)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k.dot(k)


def axis_angle(r):
    """Unit axis and angle (0..pi) of a rotation matrix."""
    angle = math.acos(max(-1.0, min(1.0, (np.trace(r) - 1) / 2)))
    axis = np.array([r[2, 1] - r[1, 2], r[0, 2] - r[2, 0], r[1, 0] - r[0, 1]])
    if np.linalg.norm(axis) < 1e-9:
        if angle < 1.0:
            return np.array([1.0, 0.0, 0.0]), 0.0
        s = r + np.eye(3)  # a half turn: its axis spans the columns of r + I
        axis = s[:, int(np.argmax(np.linalg.norm(s, axis=0)))]
    return axis / np.linalg.norm(axis), angle


def quaternion(r):
    """x, y, z, w of a rotation matrix."""
    w = math.sqrt(max(0.0, 1 + r[0, 0] + r[1, 1] + r[2, 2])) / 2
    x = math.copysign(math.sqrt(max(0.0, 1 + r[0, 0] - r[1, 1] - r[2, 2])) / 2, r[2, 1] - r[1, 2])
    y = math.copysign(math.sqrt(max(0.0, 1 - r[0, 0] + r[1, 1] - r[2, 2])) / 2, r[0, 2] - r[2, 0])
    z = math.copysign(math.sqrt(max(0.0, 1 - r[0, 0] - r[1, 1] + r[2, 2])) / 2, r[1, 0] - r[0, 1])
    return [x, y, z, w]


def euler_xyz(r):
    """Angles (a, b, c) with r = Rx(a) Ry(b) Rz(c)."""
    b = math.asin(max(-1.0, min(1.0, r[0, 2])))
    a = math.atan2(-r[1, 2], r[2, 2])
    c = math.atan2(-r[0, 1], r[0, 0])
    return [a, b, c]


def indices(loader, data, n):
    """An element list of a loader as rows of n point indices."""
    return np.array(loader.findData(data).getValueString().split(), dtype=np.int64).reshape(-1, n)


# The eight corners of a hexahedron, each with its three edge neighbours in right-handed order.
HEX_CORNERS = ((0, 1, 3, 4), (1, 2, 0, 5), (2, 3, 1, 6), (3, 0, 2, 7), (4, 7, 5, 0), (5, 4, 6, 1), (6, 5, 7, 2),
               (7, 6, 4, 3))


def inverted(points, hexes, tets):
    """Number of solids with a corner whose Jacobian is not positive."""
    bad = np.zeros(len(hexes), bool)
    for c in HEX_CORNERS:
        o = points[hexes[:, c[0]]]
        j = np.stack([points[hexes[:, c[k]]] - o for k in (1, 2, 3)], axis=2)
        bad |= ~(np.linalg.det(j) > 0)
    count = int(bad.sum())
    if len(tets):
        o = points[tets[:, 0]]
        j = np.stack([points[tets[:, k]] - o for k in (1, 2, 3)], axis=2)
        count += int((~(np.linalg.det(j) > 0)).sum())
    return count


def load(node, name, entities):
    loader = node.createObject("MorvaMeshLoader", name=name, entityNames=" ".join(entities))
    loader.init()
    return loader


def spread_turn(w, a, angle, s, tangent):
    """Offsets w from a joint's origin turned about the axis a by a share of `angle` that grows
    smoothly along s from nothing at -tangent to the whole at +tangent."""
    t = np.clip((s + tangent) / (2 * tangent), 0.0, 1.0)
    phi = angle * t * t * (3 - 2 * t)
    c, sn = np.cos(phi)[:, None], np.sin(phi)[:, None]
    return w * c + np.cross(a, w) * sn + np.outer(w.dot(a), a) * (1 - c)


class Bone(object):
    def __init__(self, name, node, frame, points, exporter):
        self.name = name
        self.node = node
        self.frame = frame
        self.exporter = exporter
        self.center = points.mean(axis=0)
        self.points = points
        self.r = np.eye(3)
        self.d = np.zeros(3)
        self.fixed = False

    def move(self, r, origin):
        """Turns the bone by r about origin (world)."""
        self.r = r.dot(self.r)
        self.d = r.dot(self.d - origin) + origin
        c = self.r.dot(self.center) + self.d
        self.frame.findData("position").value = [list(c) + quaternion(self.r)]

    def apply(self, p):
        return self.r.dot(p) + self.d

    def carry(self, points):
        """Rest points (n, 3) where the bone has taken them."""
        return points.dot(self.r.T) + self.d


class Joint(object):
    def __init__(self, name, e1, e2, origin, axes1, axes2):
        self.name, self.e1, self.e2 = name, e1, e2
        self.origin = np.asarray(origin, float)
        self.axes = np.column_stack(axes1)
        self.initial = euler_xyz(self.axes.T.dot(np.column_stack(axes2)))
        self.targets = {}
        self.applied = {}
        self.steps = {}
        self.moving = None
        self.sign = 1.0

    def reached(self):
        return all(abs(self.targets[k] - self.applied[k]) < 1e-12 for k in self.targets)

    def target_turn(self):
        """Rotation of the second bone relative to the first once the targets are reached."""
        r = np.eye(3)
        for k in sorted(self.targets):
            r = rotation(self.axes[:, k - 3], self.targets[k] - self.applied[k]).dot(r)
        return r


class Bend(object):
    """The tissue across a turning joint, turned by a share of the joint's angle (see the module's
    note)."""

    def __init__(self, joint, nodes, offsets, direction, tangent):
        self.joint = joint
        self.nodes = nodes          # indices into the tissue's points
        self.offsets = offsets      # rest positions less the joint's origin
        self.direction = direction  # rest direction from the joint's origin into the second bone
        self.tangent = tangent      # half the length of the turning stretch of limb

    def place(self, bones):
        j = self.joint
        first, second = bones[j.e1], bones[j.e2]
        a, angle = axis_angle(first.r.T.dot(second.r))
        local = spread_turn(self.offsets, a, angle, self.offsets.dot(self.direction), self.tangent)
        return first.carry(local + j.origin)


class Tissue(object):
    """A limb's soft tissue and skin, carried by the bones inside it."""

    def __init__(self, name, entities, node, loader, dofs, rest):
        self.name, self.entities = name, entities
        self.node, self.loader, self.dofs = node, loader, dofs
        self.rest = rest
        self.points = rest
        self.bones = []      # names of the bones lying inside the tissue's bounds
        self.groups = []     # (bone name, node indices) carried rigidly
        self.bends = []
        self.active = False
        self.speed = 0.0
        self.synced = True

    def place(self, bones):
        """Moves the nodes with their bones; the speed is the largest move of a node in the step."""
        p = np.empty_like(self.rest)
        for name, idx in self.groups:
            p[idx] = bones[name].carry(self.rest[idx])
        for b in self.bends:
            p[b.nodes] = b.place(bones)
        self.speed = float(np.sqrt(((p - self.points) ** 2).sum(axis=1)).max()) if len(p) else 0.0
        if self.speed > 0:
            self.points = p
            self.synced = False

    def sync(self):
        if not self.synced:
            self.dofs.findData("position").value = self.points.tolist()
            self.synced = True

    def inverted(self):
        return inverted(self.points, indices(self.loader, "hexahedra", 8), indices(self.loader, "tetrahedra", 4))


class Positioning(object):
    def __init__(self, root):
        self.root = root
        self.bones = {}
        self.joints = {}
        self.tissues = []
        self.iterations = 0
        self.velocity = 0.0
        self.auto_stop = False
        self.all_active = True
        self.started = False
        m = model()
        self.it_max = int(m.parameter("PhysPosi", "autoStopNbIterationMax"))
        self.v_stop = m.parameter("PhysPosi", "autoStopVelocity")
        self.build(m)

    # --- scene
    def build(self, m):
        root = self.root
        root.findData("gravity").value = [0.0, 0.0, 0.0]
        root.findData("dt").value = 1.0
        root.createObject("DefaultAnimationLoop")
        names = m.entityNames()
        bones_node = root.createChild("Bones")
        for name in names:
            if not m.isBone(name):
                continue
            node = bones_node.createChild(name)
            frame = node.createObject("MechanicalObject", template="Rigid3d", name="frame")
            carried = node.createChild("nodes")
            loader = load(carried, "loader", [name])
            points = np.array(loader.findData("position").value, float).reshape(-1, 3)
            if len(points) == 0:
                continue
            frame.findData("position").value = [list(points.mean(axis=0)) + [0.0, 0.0, 0.0, 1.0]]
            carried.createObject("MechanicalObject", name="dofs", position="@loader.position")
            carried.createObject("RigidMapping")
            exporter = carried.createObject("MorvaExporter", positions="@dofs.position",
                                            positionsId="@loader.positionId", guiEventName="exportEntities")
            self.bones[name] = Bone(name, node, frame, points, exporter)
        for name, e1, e2, origin, x, y, z in m.joints():
            if e1 in self.bones and e2 in self.bones:
                self.joints[name] = Joint(name, e1, e2, origin, (x, y, z), (x, y, z))
        self.carriers = self.find_carriers()
        for flesh_name in names:
            if not flesh_name.startswith(FLESH_PREFIX):
                continue
            skin = SKIN_PREFIX + flesh_name[len(FLESH_PREFIX):]
            self.add_tissue(flesh_name, [flesh_name] + ([skin] if skin in names else []))

    def add_tissue(self, name, entities):
        node = self.root.createChild(name)
        loader = load(node, "loader", entities)
        points = np.array(loader.findData("position").value, float).reshape(-1, 3)
        if len(points) == 0:
            return
        dofs = node.createObject("MechanicalObject", name="dofs", position="@loader.position")
        node.createObject("MorvaExporter", positions="@dofs.position", positionsId="@loader.positionId",
                          guiEventName="exportFullModel")
        tissue = Tissue(name, entities, node, loader, dofs, points)
        lo, hi = points.min(axis=0), points.max(axis=0)
        for b, bone in sorted(self.bones.items()):
            inside = np.all((bone.points >= lo) & (bone.points <= hi), axis=1)
            if inside.mean() >= 0.5:
                tissue.bones.append(b)
        self.tissues.append(tissue)

    def find_carriers(self):
        """Bones that no joint holds ride with the nearest jointed bone."""
        jointed = set()
        for j in self.joints.values():
            jointed.update((j.e1, j.e2))
        carriers = {}
        for name, bone in self.bones.items():
            if name in jointed or not jointed:
                continue
            carriers[name] = min(jointed, key=lambda o: np.linalg.norm(self.bones[o].center - bone.center))
        return carriers

    # --- kinematics
    def neighbours(self, bone, cut):
        out = []
        for j in self.joints.values():
            if j is cut:
                continue
            if j.e1 == bone:
                out.append(j.e2)
            elif j.e2 == bone:
                out.append(j.e1)
        for b, c in self.carriers.items():
            if c == bone:
                out.append(b)
            elif b == bone:
                out.append(c)
        return out

    def side(self, start, cut):
        seen, todo = {start}, [start]
        while todo:
            for n in self.neighbours(todo.pop(), cut):
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    def plan(self, joint):
        """Which bones a joint turns, and in which sense; None when fixed bones hold both sides."""
        s1, s2 = self.side(joint.e1, joint), self.side(joint.e2, joint)
        fixed = set(b for b in self.bones if self.bones[b].fixed)
        if s1 & s2:
            return None
        if not (s2 & fixed):
            return s2, 1.0
        if not (s1 & fixed):
            return s1, -1.0
        return None

    def start(self):
        self.started = True
        steps = max(1, min(APPROACH_STEPS, self.it_max // 2))
        for j in self.joints.values():
            if not j.targets:
                continue
            p = self.plan(j)
            if p is None:
                Sofa.msg_warning(SENDER, "joint %s cannot move: fixed bones on both sides" % j.name)
                j.targets = {}
                continue
            j.moving, j.sign = p
            for k, v in j.targets.items():
                j.applied[k] = j.initial[k - 3]
                j.steps[k] = max(abs(v - j.applied[k]) / steps, 1e-12)
        moving = set()
        for j in self.joints.values():
            if j.moving:
                moving |= j.moving
        for t in self.tissues:
            if moving & set(t.bones):
                self.plan_tissue(t)
        for name, bone in self.bones.items():
            if name not in moving:
                # a bone that stays gives back its nodes as they were, not as its frame maps them
                bone.exporter.findData("positions").setValueString("@loader.position")

    def plan_tissue(self, t):
        """Which bone carries each node of a tissue, and which nodes bend across a turning joint."""
        names = t.bones
        points = np.concatenate([self.bones[b].points for b in names])
        labels = np.concatenate([np.full(len(self.bones[b].points), i) for i, b in enumerate(names)])
        owner = labels[cKDTree(points).query(t.rest)[1]]
        group = np.array([self.carriers.get(b, b) for b in names])[owner]
        closest = np.full(len(t.rest), np.inf)
        bend_of = np.full(len(t.rest), -1)
        plans = []
        for j in sorted(self.joints.values(), key=lambda j: j.name):
            if not j.moving or not j.targets:
                continue
            a, angle = axis_angle(j.target_turn())
            direction = self.bones[j.e2].center - j.origin
            if angle < 1e-6 or np.linalg.norm(direction) == 0:
                continue
            direction = direction / np.linalg.norm(direction)
            near = np.nonzero((group == j.e1) | (group == j.e2))[0]
            if len(near) == 0:
                continue
            w = t.rest[near] - j.origin
            along = w.dot(direction)
            if not along.min() < 0 < along.max():
                continue  # no tissue across the joint: each side rides with its own bone
            u = direction - direction.dot(a) * a
            lateral = np.cross(a, u / np.linalg.norm(u)) if np.linalg.norm(u) >= 0.5 else None
            reach = np.abs(w.dot(lateral)).max() if lateral is not None else np.linalg.norm(w - np.outer(
                w.dot(a), a), axis=1).max()
            tangent = BEND_REACH * reach * math.tan(min(angle, MAX_BEND) / 2)
            if tangent <= 0:
                continue
            share = np.abs(along) / tangent
            take = share < np.minimum(1.0, closest[near])
            closest[near[take]] = share[take]
            bend_of[near[take]] = len(plans)
            plans.append((j, direction, tangent))
        t.bends = []
        for k, (j, direction, tangent) in enumerate(plans):
            idx = np.nonzero(bend_of == k)[0]
            if len(idx):
                t.bends.append(Bend(j, idx, t.rest[idx] - j.origin, direction, tangent))
        t.groups = []
        for i, b in enumerate(names):
            idx = np.nonzero((owner == i) & (bend_of < 0))[0]
            if len(idx):
                t.groups.append((b, idx))
        t.active = True

    def step_joints(self):
        for j in self.joints.values():
            for k in sorted(j.targets):
                delta = j.targets[k] - j.applied[k]
                delta = max(-j.steps[k], min(j.steps[k], delta))
                if delta == 0:
                    continue
                origin_bone = self.bones[j.e1]
                origin = origin_bone.apply(j.origin)
                axis = origin_bone.r.dot(j.axes[:, k - 3])
                r = rotation(axis, j.sign * delta)
                for b in j.moving:
                    self.bones[b].move(r, origin)
                j.applied[k] += delta

    def carry_tissue(self):
        for t in self.tissues:
            if t.active:
                t.place(self.bones)
                if not self.auto_stop:
                    t.sync()

    def sync(self):
        """Hands the tissue's positions to its state (a run that stops by itself does it once, at
        the end: it is the text of every position, far dearer than moving them)."""
        for t in self.tissues:
            t.sync()

    def max_velocity(self):
        """Largest node speed of the moving tissue in the last step (the step's time is 1)."""
        return max([t.speed for t in self.tissues if t.active] or [0.0])

    def settled(self):
        reached = all(j.reached() for j in self.joints.values() if j.targets)
        return reached and self.velocity < self.v_stop

    def report(self):
        """Warnings on what the run leaves behind: tissue still moving, inverted solids."""
        if self.velocity >= self.v_stop:
            Sofa.msg_warning(SENDER, "Positioning stopped before the soft tissue settled: top speed %g against the "
                                     "threshold %g after %d iterations (the limit)"
                             % (self.velocity, self.v_stop, self.iterations))
        counts = [(t.name, t.inverted()) for t in self.tissues if t.active]
        counts = [(name, n) for name, n in counts if n]
        if counts:
            Sofa.msg_warning(SENDER, "%d inverted solids remain: %s" % (
                sum(n for _, n in counts), ", ".join("%s (%d)" % c for c in counts)))


def build(root):
    global current
    current = Positioning(root)
    return current


class FixedBonesInteractor(Sofa.PythonScriptController):
    def setBoneFixed(self, name, fixed):
        if current is None or name not in current.bones:
            return False
        current.bones[name].fixed = bool(fixed)
        return True


class JointControllerInteractor(Sofa.PythonScriptController):
    def addJointController(self, name):
        return current is not None and name in current.joints

    def setTarget(self, name, dof, value):
        if current is None or name not in current.joints or dof not in (3, 4, 5):
            return False  # translations of a joint are not driven
        if not math.isfinite(value):
            return False
        current.joints[name].targets[int(dof)] = float(value)
        return True

    def onBeginAnimationStep(self, dt):
        if current is None:
            return
        if not current.started:
            current.start()
        current.step_joints()
        current.carry_tissue()


class SimulationControlInteractor(Sofa.PythonScriptController):
    def cleanup(self):
        # The scene is being unloaded: holding it here would keep its root node alive for good.
        global current
        current = None

    def setAllNodesActivated(self, everything):
        # Noted only: the tissue of limbs that no target moves is left untouched either way.
        if current is not None:
            current.all_active = bool(everything)

    def setAutoStop(self, on):
        if current is not None:
            current.auto_stop = bool(on)

    def getNbIteration(self):
        return current.iterations if current is not None else 0

    def getMaxCartesianVelocity(self):
        return current.velocity if current is not None else 0.0

    def onEndAnimationStep(self, dt):
        if current is None:
            return
        current.iterations += 1
        current.velocity = current.max_velocity()
        animate = current.root.findData("animate")
        if not current.auto_stop or not animate.value:
            return
        if current.settled() or current.iterations >= current.it_max:
            current.sync()
            current.report()
            animate.value = False
