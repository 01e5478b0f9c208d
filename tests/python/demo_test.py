"""The demo batch job on the sample project: the files it writes and what they hold."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Longer in a sanitizer build, whose programs run several times slower.
TIMEOUT_SCALE = int(os.environ.get("MORVA_TIMEOUT_SCALE", "1"))

BATCH = os.environ["MORVA_BATCH"]
SHARE = os.environ["MORVA_SHARE"]
DEMO = os.path.join(SHARE, "python", "scripting", "demo.py")
KNEE_TARGET_DEGREES = 0.35 * 180.0 / 3.141592653589793  # the sample project's knee target, in radians there
STATURE_FACTOR = 1.05  # the demo's stature target, relative to the sample's stature

sys.path.insert(0, os.path.dirname(DEMO))


def load_demo_helpers():
    import importlib.util
    spec = importlib.util.spec_from_file_location("demo_helpers", DEMO)
    source = open(DEMO).read().replace("\nmain()\n", "\n")
    module = importlib.util.module_from_spec(spec)
    exec(compile(source, DEMO, "exec"), module.__dict__)
    return module


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.out = os.path.join(cls.folder, "demo-output")
        cls.done = subprocess.run([BATCH, DEMO, cls.out], capture_output=True, text=True, timeout=900 * TIMEOUT_SCALE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_demo_writes_a_consistent_result(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        self.assertIn("demo: knee flexion", self.done.stdout)
        with open(os.path.join(self.out, "summary.json")) as f:
            summary = json.load(f)
        self.assertAlmostEqual(summary["knee flexion (degrees)"], KNEE_TARGET_DEGREES, delta=1.0)
        # the control-point kriging step grew the positioned model by 3%
        self.assertEqual(summary["control points"], 128)
        stature = summary["stature (mm)"]
        self.assertAlmostEqual(stature["after kriging"] / stature["after scaling"], 1.03, delta=0.01)
        self.assertIn("scaled it to a stature of", self.done.stdout)
        for name in ("cp_source.txt", "cp_target.txt"):
            self.assertTrue(os.path.isfile(os.path.join(self.out, name)))
        self.assertTrue(os.path.isfile(os.path.join(self.out, "demo.mpj")))
        self.assertTrue(os.path.isfile(os.path.join(self.out, "demo.mmd")))

    def test_exported_deck_reads_back_with_every_node(self):
        demo = load_demo_helpers()
        original = demo.read_deck(os.path.join(SHARE, "project", "sample.k"))
        exported = demo.read_deck(demo.find_deck(os.path.join(self.out, "deck")))
        self.assertEqual(len(exported[0]), len(original[0]))
        self.assertEqual(sorted(exported[2].values()), sorted(original[2].values()))
        # and it re-measures the same knee angle as the summary
        self.assertAlmostEqual(demo.knee_angle(original, exported), KNEE_TARGET_DEGREES, delta=1.0)

    def test_scaled_deck_reaches_the_stature_target(self):
        demo = load_demo_helpers()
        original = demo.read_deck(os.path.join(SHARE, "project", "sample.k"))
        scaled = demo.read_deck(demo.find_deck(os.path.join(self.out, "scaled")))
        self.assertEqual(len(scaled[0]), len(original[0]))
        target = STATURE_FACTOR * demo.stature(original)
        self.assertAlmostEqual(demo.stature(scaled), target, delta=0.01 * target)
        # the legs and the trunk grew, the head and the feet kept their height
        self.assertGreater(demo.stature(scaled), 1.04 * demo.stature(original))

    def test_picture_is_not_blank(self):
        import vtk
        reader = vtk.vtkPNGReader()
        reader.SetFileName(os.path.join(self.out, "before_after.png"))
        reader.Update()
        image = reader.GetOutput()
        self.assertEqual(image.GetDimensions()[:2], (1200, 800))
        scalars = image.GetPointData().GetScalars()
        values = {scalars.GetTuple(i) for i in range(0, scalars.GetNumberOfTuples(), 97)}
        self.assertGreater(len(values), 10)


if __name__ == "__main__":
    unittest.main()
