"""_FieldWarp's kriging parameters object and its use by _app's control-point kriging, run inside morva-batch."""
import gc
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import _app
import _FieldWarp
import app
import FieldWarp
import korpo

# Longer in a sanitizer build, whose programs run several times slower.
TIMEOUT_SCALE = int(os.environ.get("MORVA_TIMEOUT_SCALE", "1"))

SHARE = os.environ["MORVA_SHARE"]
PACKAGES = os.path.dirname(_app.__file__)
KRIGING = "morva::IntermediateTargetsInterface *"


def sample_project(folder):
    for name in os.listdir(os.path.join(SHARE, "project")):
        if name.startswith("sample"):
            shutil.copy(os.path.join(SHARE, "project", name), folder)
    return app.Project(os.path.join(folder, "sample.mpj"))


def write_points(path, points):
    with open(path, "w") as f:
        f.writelines("%.6f %.6f %.6f\n" % p for p in points)


class Parameters(unittest.TestCase):
    def test_setters_convert_as_the_other_modules(self):
        k = FieldWarp.IntermediateTargetsInterface()
        # (setter, value, expected exception or None)
        cases = [
            ("setUseDefaultNugget", 1, TypeError, "argument 2 of type 'bool'"),
            ("setUseDefaultNugget", False, None, ""),
            ("setFixBones", True, None, ""),
            ("setDecimationRadius", 30, None, ""),
            ("setNuggetRadius", "30", TypeError,
             "in method 'IntermediateTargetsInterface_setNuggetRadius', argument 2 of type 'double'"),
            ("setNuggetBoneWeight", 1.5, None, ""),
            ("setNuggetBoneWeight", float("nan"), None, ""),
            ("setGeoDistancePrecision", 10**400, TypeError, "argument 2 of type 'double'"),
            ("setRefKORPO", 3, TypeError,
             "in method 'IntermediateTargetsInterface_setRefKORPO', argument 2 of type 'morva::korpo::HumanBodyModel *'"),
            ("setRefKORPO", None, None, ""),
        ]
        for name, value, error, text in cases:
            with self.subTest(name=name, value=value):
                if error is None:
                    self.assertIsNone(getattr(k, name)(value))
                else:
                    with self.assertRaises(error) as raised:
                        getattr(k, name)(value)
                    self.assertIn(text, str(raised.exception))

    def test_constructors_and_delete(self):
        p = app.Project()
        self.assertIn(KRIGING, repr(_FieldWarp.new_IntermediateTargetsInterface(None)))
        self.assertIn(KRIGING, repr(FieldWarp.IntermediateTargetsInterface(p.model()).this))
        for args in ((p.model(), 1), (1,)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as raised:
                    FieldWarp.IntermediateTargetsInterface(*args)
                self.assertIn("IntermediateTargetsInterface(morva::korpo::HumanBodyModel *)", str(raised.exception))
        k = FieldWarp.IntermediateTargetsInterface()
        _FieldWarp.delete_IntermediateTargetsInterface(k)
        self.assertIs(k.this.own(), False)
        self.assertIsNone(_FieldWarp.delete_IntermediateTargetsInterface(k))
        with self.assertRaises(ValueError):
            k.setFixBones(True)
        self.assertIsNone(_FieldWarp.delete_IntermediateTargetsInterface(None))


class ControlPointKriging(unittest.TestCase):
    """Control points from files, gathered into sets, handed to the parameters and applied by the driver."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.p = sample_project(self.folder)
        points = [(0, 0, 0), (200, 0, 0), (0, 200, 0), (0, 0, 800), (200, 200, 800)]
        write_points(os.path.join(self.folder, "source.txt"), points)
        write_points(os.path.join(self.folder, "target.txt"), [(1.1 * x, 1.1 * y, 1.1 * z) for x, y, z in points])
        _app.loadSourceCPs(self.p, os.path.join(self.folder, "source.txt"), "scale_source")
        _app.loadTargetCPs(self.p, os.path.join(self.folder, "target.txt"), "scale_target")
        self.source, self.target = korpo.InteractionControlPoint(), korpo.InteractionControlPoint()
        self.p.collectControlPoints(self.source, self.target, {"scale_target": "scale_source"})

    def saved_nodes(self, name):
        self.p.write(os.path.join(self.folder, name + ".mpj"))
        saved = sorted(f for f in os.listdir(self.folder) if f.startswith(name + ".") and not f.endswith(".mpj"))
        self.assertTrue(saved)
        return [open(os.path.join(self.folder, f), "rb").read() for f in saved]

    def test_the_driver_moves_the_model(self):
        self.assertEqual((self.source.getNbControlPt(), self.target.getNbControlPt()), (5, 5))
        before = self.saved_nodes("before")
        k = FieldWarp.IntermediateTargetsInterface(self.p.model())
        k.setControlPoints(self.source, self.target)
        self.assertIsNone(_app.applyCPScalingTarget(self.p, k, False))
        self.assertNotEqual(self.saved_nodes("after"), before)

    def test_refusals(self):
        k = FieldWarp.IntermediateTargetsInterface(self.p.model())
        unreferenced = FieldWarp.IntermediateTargetsInterface()
        three = korpo.InteractionControlPoint()
        cases = [
            ("None as source", lambda: k.setControlPoints(None, self.target), ValueError,
             "invalid null reference in method 'IntermediateTargetsInterface_setControlPoints', argument 2 of type "
             "'morva::korpo::InteractionControlPoint &'"),
            ("None as target", lambda: k.setControlPoints(self.source, None), ValueError, "argument 3"),
            ("sets of different sizes", lambda: k.setControlPoints(self.source, three), None, ""),
            ("no reference model", lambda: unreferenced.setControlPoints(self.source, self.target), ValueError,
             "no reference body model"),
            ("driver, no reference model", lambda: _app.applyCPScalingTarget(self.p, unreferenced, False),
             ValueError, "no reference body model"),
            ("driver, flag as int", lambda: _app.applyCPScalingTarget(self.p, k, 1), TypeError,
             "in method 'applyCPScalingTarget', argument 3 of type 'bool'"),
            ("driver, None", lambda: _app.applyCPScalingTarget(self.p, None, True), ValueError,
             "invalid null reference"),
        ]
        for name, call, error, text in cases:
            with self.subTest(name):
                if error is None:
                    self.assertIsNone(call())
                else:
                    with self.assertRaises(error) as raised:
                        call()
                    self.assertIn(text, str(raised.exception))

    def test_the_parameters_keep_their_model_alive(self):
        k = FieldWarp.IntermediateTargetsInterface(self.p.model())
        self.p = None
        gc.collect()
        self.assertIsNone(k.setControlPoints(self.source, self.target))

    def test_a_deleted_project_is_noticed(self):
        k = FieldWarp.IntermediateTargetsInterface(self.p.model())
        _app.delete_Project(self.p)
        with self.assertRaises(ReferenceError):
            k.setControlPoints(self.source, self.target)
        with self.assertRaises(ReferenceError):
            k.setRefKORPO(self.p.model())


# Run in a fresh interpreter per order: the first module to start defines the shared records.
IMPORT_ORDER_SCRIPT = r"""
import sys
for name in sys.argv[1:]:
    __import__(name)
import _app, app, FieldWarp, swig_runtime_data4
p = app.Project()
k = FieldWarp.IntermediateTargetsInterface(p.model())
k.setControlPoints.__doc__
# Accepted as argument 2 (an empty project only logs that it has no model).
_app.applyCPScalingTarget(p, k, False)
_app.applyCPScalingTarget(p, _FieldWarp_made := FieldWarp._FieldWarp.new_IntermediateTargetsInterface(p.model()), True)
it = app.Listui([7]).iterator()
assert FieldWarp._FieldWarp.SwigPyIterator_next(it) == 7
assert repr(k.this).startswith("<Swig Object of type 'morva::IntermediateTargetsInterface *'")
print("ok")
"""


def plain_interpreter_env(**values):
    """The environment of a plain interpreter importing the modules. In a sanitizer build the modules need
    the sanitizer's runtime loaded first, and the interpreter's own leaks are not ours to report."""
    env = dict(os.environ, **values)
    runtime = os.environ.get("MORVA_SANITIZER_PRELOAD")
    if runtime:
        env["LD_PRELOAD"] = runtime
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


class ImportOrder(unittest.TestCase):
    def test_objects_pass_between_modules_in_both_orders(self):
        env = plain_interpreter_env(PYTHONPATH=PACKAGES)
        env.pop("MORVA_BATCH_MODE", None)
        for order in (["_FieldWarp", "_app"], ["_app", "_FieldWarp"], ["korpo", "FieldWarp", "app"]):
            with self.subTest(order=order):
                run = subprocess.run(["/usr/bin/python3", "-c", IMPORT_ORDER_SCRIPT] + order,
                                     env=env, capture_output=True, text=True, timeout=120 * TIMEOUT_SCALE)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("ok", run.stdout)

    def test_without_numpy_the_module_does_not_import(self):
        fake = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, fake)
        os.mkdir(os.path.join(fake, "numpy"))
        with open(os.path.join(fake, "numpy", "__init__.py"), "w") as f:
            f.write("raise ImportError('no numpy here')\n")
        env = plain_interpreter_env(PYTHONPATH=fake + os.pathsep + PACKAGES)
        run = subprocess.run(["/usr/bin/python3", "-c", "import _app; import _FieldWarp"], env=env,
                             capture_output=True, text=True, timeout=120 * TIMEOUT_SCALE)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("ImportError: numpy.core.multiarray failed to import", run.stderr)
        self.assertIn("no numpy here", run.stderr)


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if not result.wasSuccessful():
        raise SystemExit(1)
