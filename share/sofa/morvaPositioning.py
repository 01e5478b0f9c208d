"""Physics-based positioning of the shared project's body model (scenes "scenePrepareDeforming.py"
and "scenePositioning.py").

Bones are rigid frames carrying their nodes. Joint controllers turn the bones beyond a joint about
the joint's frame, a little each step, until the joint's target angles are reached; a bone that no
joint holds rides with the nearest jointed bone, and fixed bones never move. The soft tissue of each
limb (its "Flesh_of_..." solids and the skin sharing their nodes) is an elastic body integrated by
implicit Euler steps with a conjugate-gradient solver; its nodes next to a bone are carried by that
bone, the others follow from the elastic forces. The run stops by itself once every joint reached its
target and the soft tissue is at rest, or after the iteration limit of the module parameters.
"""

import math

import numpy as np

import Sofa

# The scene being run, reached by its three controllers.
current = None
# What the preparation scene worked out, keyed by the model's node count and node ids, for reuse.
prepared = {}

FLESH_PREFIX = "Flesh_of_"
SKIN_PREFIX = "Skin_of_"
YOUNG_MODULUS = 10.0     # soft tissue; only ratios matter without gravity
POISSON_RATIO = 0.45
APPROACH_STEPS = 20      # steps taken to reach a joint target (fewer when the iteration limit is low)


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


def corner_tetrahedra(h):
    """The eight corner tetrahedra of a hexahedron: each corner with its three edge neighbours, so
    that the elastic energy keeps every corner of the solid from folding."""
    return [[h[0], h[1], h[3], h[4]], [h[1], h[2], h[0], h[5]], [h[2], h[3], h[1], h[6]],
            [h[3], h[0], h[2], h[7]], [h[4], h[7], h[5], h[0]], [h[5], h[4], h[6], h[1]],
            [h[6], h[5], h[7], h[2]], [h[7], h[6], h[4], h[3]]]


def indices(loader, data, n):
    """An element list of a loader as rows of n point indices."""
    return np.array(loader.findData(data).getValueString().split(), dtype=np.int64).reshape(-1, n)


def load(node, name, entities):
    loader = node.createObject("MorvaMeshLoader", name=name, entityNames=" ".join(entities))
    loader.init()
    return loader


def nearest_bone(points, bones, reach):
    """For each point, the index of the nearest bone whose nodes lie within `reach`, else -1."""
    best = np.full(len(points), np.inf)
    owner = np.full(len(points), -1)
    for b, nodes in enumerate(bones):
        lo, hi = nodes.min(axis=0) - reach, nodes.max(axis=0) + reach
        near = np.nonzero(np.all((points >= lo) & (points <= hi), axis=1))[0]
        for chunk in np.array_split(near, max(1, len(near) // 512)):
            if len(chunk) == 0:
                continue
            d = np.sqrt(((points[chunk, None, :] - nodes[None, :, :]) ** 2).sum(axis=2)).min(axis=1)
            closer = d < best[chunk]
            best[chunk[closer]] = d[closer]
            owner[chunk[closer]] = b
    owner[best > reach] = -1
    return owner


class Bone(object):
    def __init__(self, name, node, frame, points):
        self.name = name
        self.node = node
        self.frame = frame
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


class Flesh(object):
    def __init__(self, name, node, dofs, fixed):
        self.name, self.node, self.dofs, self.fixed = name, node, dofs, fixed
        self.bones = set()


class Positioning(object):
    def __init__(self, root):
        self.root = root
        self.bones = {}
        self.joints = {}
        self.flesh = []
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
            bone = Bone(name, node, frame, points)
            frame.findData("position").value = [list(bone.center) + [0.0, 0.0, 0.0, 1.0]]
            carried.createObject("MechanicalObject", name="dofs", position="@loader.position")
            carried.createObject("RigidMapping")
            carried.createObject("MorvaExporter", positions="@dofs.position", positionsId="@loader.positionId",
                                 guiEventName="exportEntities")
            self.bones[name] = bone
        for name, e1, e2, origin, x, y, z in m.joints():
            if e1 in self.bones and e2 in self.bones:
                self.joints[name] = Joint(name, e1, e2, origin, (x, y, z), (x, y, z))
        self.carriers = self.find_carriers()
        bone_list = sorted(self.bones)
        bone_points = [self.bones[b].points for b in bone_list]
        for flesh_name in names:
            if not flesh_name.startswith(FLESH_PREFIX):
                continue
            skin = SKIN_PREFIX + flesh_name[len(FLESH_PREFIX):]
            entities = [flesh_name] + ([skin] if skin in names else [])
            self.add_flesh(flesh_name, entities, bone_list, bone_points)

    def add_flesh(self, name, entities, bone_list, bone_points):
        node = self.root.createChild(name)
        node.createObject("EulerImplicitSolver", rayleighStiffness=0.1)
        node.createObject("CGLinearSolver", iterations=400, tolerance=1e-9, threshold=1e-30)
        loader = load(node, "loader", entities)
        points = np.array(loader.findData("position").value, float).reshape(-1, 3)
        hexes = indices(loader, "hexahedra", 8)
        tets = [t for h in hexes for t in corner_tetrahedra(h)] + indices(loader, "tetrahedra", 4).tolist()
        if len(points) == 0 or not tets:
            return
        node.createObject("MechanicalObject", name="dofs", position="@loader.position")
        node.createObject("UniformMass", totalMass=1e-3 * len(points))
        node.createObject("TetrahedronFEMForceField", tetrahedra=" ".join(" ".join(str(i) for i in t) for t in tets),
                          youngModulus=YOUNG_MODULUS, poissonRatio=POISSON_RATIO)
        # nodes next to a bone ride with it: within about one element
        edges = [np.linalg.norm(points[h[1]] - points[h[0]]) for h in hexes[:50]] or [1.0]
        owner = nearest_bone(points, bone_points, 1.01 * max(edges))
        flesh = Flesh(name, node, None, None)
        for b, bone_name in enumerate(bone_list):
            idx = np.nonzero(owner == b)[0]
            if len(idx) == 0:
                continue
            flesh.bones.add(bone_name)
            attached = self.bones[bone_name].node.createChild("attached_" + name)
            attached.createObject("MechanicalObject", name="dofs", position=points[idx].tolist())
            attached.createObject("RigidMapping")
            node.createObject("PrescribedPositionConstraint", name="on_" + bone_name,
                              indices=[int(i) for i in idx],
                              positions=attached.getLinkPath() + "/dofs.position")
        flesh.fixed = node.createObject("FixedConstraint", name="inactive", fixAll=False)
        flesh.dofs = node.getObject("dofs")
        node.createObject("MorvaExporter", positions="@dofs.position", positionsId="@loader.positionId",
                          guiEventName="exportFullModel")
        self.flesh.append(flesh)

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
                Sofa.msg_warning("morvaPositioning", "joint %s cannot move: fixed bones on both sides" % j.name)
                j.targets = {}
                continue
            j.moving, j.sign = p
            for k, v in j.targets.items():
                j.applied[k] = j.initial[k - 3]
                j.steps[k] = max(abs(v - j.applied[k]) / steps, 1e-12)
        self.activate(self.all_active)

    def activate(self, everything):
        moving = set()
        for j in self.joints.values():
            if j.moving:
                moving |= j.moving
        for f in self.flesh:
            f.fixed.findData("fixAll").value = not (everything or (f.bones & moving))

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

    def max_velocity(self):
        v = 0.0
        for f in self.flesh:
            if f.fixed.findData("fixAll").value:
                continue
            vel = np.array(f.dofs.findData("velocity").value, float)
            if vel.size:
                v = max(v, float(np.sqrt((vel.reshape(-1, 3) ** 2).sum(axis=1)).max()))
        return v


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


class SimulationControlInteractor(Sofa.PythonScriptController):
    def cleanup(self):
        # The scene is being unloaded: holding it here would keep its root node alive for good.
        global current
        current = None

    def setAllNodesActivated(self, everything):
        if current is None:
            return
        current.all_active = bool(everything)
        if current.started:
            current.activate(current.all_active)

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
        if not current.auto_stop:
            return
        reached = all(j.reached() for j in current.joints.values() if j.targets)
        if (reached and current.velocity < current.v_stop) or current.iterations >= current.it_max:
            current.root.findData("animate").value = False
