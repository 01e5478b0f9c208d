"""_app's projects, module parameters, context and free functions, run inside morva-batch."""
import gc
import os
import shutil
import sys
import tempfile
import unittest

import _app
import app

SHARE = os.environ["MORVA_SHARE"]
SAMPLE = os.path.join(SHARE, "project", "sample.mpj")
BATCH_MODE_MESSAGE = "Context cannot be accessed in batch mode"


def copy_sample(folder):
    for name in os.listdir(os.path.join(SHARE, "project")):
        if name.startswith("sample"):
            shutil.copy(os.path.join(SHARE, "project", name), folder)
    return os.path.join(folder, "sample.mpj")


class Conversions(unittest.TestCase):
    """What the wrappers accept and refuse, through the module parameters' typed functions."""

    def setUp(self):
        self.p = app.ModuleParameter()

    def test_arguments(self):
        ok = None
        # (function, arguments, expected exception or None, expected message part)
        cases = [
            ("setBool", ("Kriging", "useDrift", True), ok, ""),
            ("setBool", ("Kriging", "useDrift", 1), TypeError, "argument 4 of type 'bool'"),
            ("setInt", ("PhysPosi", "autoStopNbIterationMax", 2**31 - 1), ok, ""),
            ("setInt", ("PhysPosi", "autoStopNbIterationMax", 2**40), OverflowError, "argument 4 of type 'int'"),
            ("setInt", ("PhysPosi", "autoStopNbIterationMax", -2**31 - 1), OverflowError, "argument 4"),
            ("setInt", ("PhysPosi", "autoStopNbIterationMax", 1.5), TypeError, "argument 4 of type 'int'"),
            ("setInt", ("Kriging", "splitThresholdCP", -5), RuntimeError,
             "ModuleParameter: invalid parameter type module: Kriging parameter: splitThresholdCP"),
            ("setFloat", ("Kriging", "splitThresholdCP", 1e10), RuntimeError,
             "ModuleParameter: invalid parameter type module: Kriging parameter: splitThresholdCP"),
            ("setFloat", ("PhysPosi", "voxelSize", 1e39), OverflowError, "argument 4 of type 'float'"),
            ("setFloat", ("PhysPosi", "voxelSize", -1e39), OverflowError, "argument 4 of type 'float'"),
            ("setFloat", ("PhysPosi", "voxelSize", float("inf")), ok, ""),
            ("setFloat", ("PhysPosi", "voxelSize", "0.1"), TypeError, "argument 4 of type 'float'"),
            ("getBool", (b"Kriging", b"useDrift"), ok, ""),
            ("getBool", ("Kriging", None), ValueError, "invalid null reference in method 'ModuleParameter_getBool', "
                                                        "argument 3 of type 'std::string const &'"),
            ("getBool", (1, "useDrift"), TypeError, "in method 'ModuleParameter_getBool', argument 2 of type "
                                                    "'std::string const &'"),
            ("getUInt", ("Kriging", "noSuch"), RuntimeError,
             "ModuleParameter: unknown parameter module: Kriging parameter: noSuch"),
            ("setBool", ("PhysPosi", "voxelSize", True), ok, ""),
        ]
        for name, args, error, message in cases:
            with self.subTest(name=name, args=args):
                call = getattr(self.p, name)
                if error is None:
                    call(*args)
                else:
                    with self.assertRaises(error) as raised:
                        call(*args)
                    self.assertIn(message, str(raised.exception))

    def test_values_keep_their_type(self):
        p = self.p
        self.assertEqual(p.getUInt("PhysPosi", "autoStopNbIterationMax"), 50)
        self.assertIs(p.getBool("Kriging", "useDrift"), False)
        p.setInt("PhysPosi", "voxelSize", 3)
        self.assertEqual(p.getDouble("PhysPosi", "voxelSize"), 3.0)
        p.setFloat("PhysPosi", "voxelSize", 0.1)
        self.assertNotEqual(p.getDouble("PhysPosi", "voxelSize"), 0.1)
        self.assertAlmostEqual(p.getDouble("PhysPosi", "voxelSize"), 0.1, places=7)
        p.setBool("Kriging", "useDrift", True)
        self.assertIs(p.getBool("Kriging", "useDrift"), True)
        p.setInt("PhysPosi", "autoStopNbIterationMax", 7)
        self.assertEqual(p.getUInt("PhysPosi", "autoStopNbIterationMax"), 7)

    def test_refused_value_leaves_the_old_one(self):
        self.p.setFloat("PhysPosi", "voxelSize", 0.5)
        with self.assertRaises(OverflowError):
            self.p.setFloat("PhysPosi", "voxelSize", 1e39)
        self.assertEqual(self.p.getDouble("PhysPosi", "voxelSize"), 0.5)

    def test_strings_come_back_as_str(self):
        self.assertIsInstance(_app.tempDirectoryPath(), str)


class Projects(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_empty_project_answers_defaults(self):
        p = app.Project()
        self.assertEqual(p.moduleParameter().getUInt("PhysPosi", "boneCollisionNbVertex"), 100)

    def test_constructor_overloads(self):
        with self.assertRaises(TypeError) as raised:
            app.Project(1)
        self.assertIn("new_Project", str(raised.exception))
        with self.assertRaises(RuntimeError):
            app.Project(os.path.join(self.folder, "missing.mpj"))

    def test_read_write_targets_export_import(self):
        sample = copy_sample(self.folder)
        p = app.Project(sample)
        p.moduleParameter().setInt("PhysPosi", "autoStopNbIterationMax", 77)
        extra = os.path.join(self.folder, "more.mtt")
        with open(extra, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE targets SYSTEM "target.dtd">\n<targets>'
                    '<fixedBone name="hold_from_script" bone="Right_femur"/></targets>\n')
        p.loadTarget(extra)
        saved = os.path.join(self.folder, "saved.mpj")
        p.write(saved)
        with open(saved) as f:
            self.assertIn("hold_from_script", f.read())
        q = app.Project()
        q.read(saved)
        self.assertEqual(q.moduleParameter().getUInt("PhysPosi", "autoStopNbIterationMax"), 77)

        out = os.path.join(self.folder, "deck")
        os.mkdir(out)
        p.exportModel(out)
        self.assertTrue(os.listdir(out))
        imported = app.Project()
        imported.importModel(os.path.join(self.folder, "sample.mmr"))
        with self.assertRaises(RuntimeError):
            imported.importModel(os.path.join(self.folder, "missing.mmr"))

    def test_accessors_hand_out_bare_pointer_objects(self):
        p = app.Project()
        for name, shown in (("model", "HumanBodyModel"), ("environment", "EnvironmentModels"),
                            ("target", "TargetList")):
            with self.subTest(name):
                self.assertIn(shown, repr(getattr(p, name)()))


class BorrowedObjects(unittest.TestCase):
    """Objects lent by a project never outlive it unnoticed; delete refuses what Python does not own."""

    def test_borrowed_parameters_keep_the_project_alive(self):
        p = app.Project()
        parameters = p.moduleParameter()
        del p
        gc.collect()
        self.assertEqual(parameters.getUInt("PhysPosi", "autoStopNbIterationMax"), 50)

    def test_use_after_explicit_delete_raises(self):
        p = app.Project()
        parameters, targets, model = p.moduleParameter(), p.target(), p.model()
        _app.delete_Project(p)
        cases = [
            ("parameters", lambda: parameters.getBool("Kriging", "useDrift")),
            ("project", lambda: p.write("/nonexistent/x.mpj")),
            ("targets", lambda: _app.physPosiDeform(app.Project(), targets)),
        ]
        for name, use in cases:
            with self.subTest(name):
                with self.assertRaises(ReferenceError):
                    use()
        self.assertIn("HumanBodyModel", repr(model))

    def test_delete_refuses_what_python_does_not_own(self):
        p = app.Project()
        standalone = app.ModuleParameter()
        _app.delete_ModuleParameter(standalone)
        cases = [
            ("borrowed parameters", lambda: _app.delete_ModuleParameter(p.moduleParameter()), ValueError),
            ("second delete of parameters", lambda: _app.delete_ModuleParameter(standalone), ValueError),
            ("none", lambda: _app.delete_Project(None), ValueError),
        ]
        for name, call, error in cases:
            with self.subTest(name):
                with self.assertRaises(error):
                    call()
        self.assertEqual(p.moduleParameter().getUInt("PhysPosi", "autoStopNbIterationMax"), 50)
        _app.delete_Project(p)
        with self.assertRaises(ValueError):
            _app.delete_Project(p)

    def test_none_as_object_raises_value_error(self):
        cases = [
            lambda: _app.Project_read(None, "x.mpj"),
            lambda: _app.ModuleParameter_getBool(None, "Kriging", "useDrift"),
            lambda: _app.physPosiDeform(None, app.Project().target()),
            lambda: _app.physPosiDeform(app.Project(), None),
            lambda: _app.Context_project(None),
        ]
        for index, call in enumerate(cases):
            with self.subTest(index):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertIn("invalid null reference", str(raised.exception))

    def test_objects_of_another_type_are_refused(self):
        p = app.Project()
        with self.assertRaises(TypeError) as raised:
            _app.physPosiDeform(p, p.model())
        self.assertIn("argument 2 of type 'morva::korpo::TargetList const &'", str(raised.exception))


BATCH = "MORVA_BATCH_MODE" in os.environ


class Drivers(unittest.TestCase):
    """Every scaling driver is reachable on the sample project; refusals reach Python as they should."""

    def test_drivers(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        p = app.Project(copy_sample(folder))
        t = p.target()
        missing = os.path.join(folder, "missing.txt")
        # (name, call, expected exception or None: returns normally, logging any refusal)
        cases = [
            ("anthropometric scaling, direct kriging", lambda: _app.applyAnthropoScalingTarget(p, t, False, False), None),
            ("anthropometric scaling, flag given as int", lambda: _app.applyAnthropoScalingTarget(p, t, 1), TypeError),
            ("source control points, unreadable", lambda: _app.loadSourceCPs(p, missing, "s"), None),
            ("target control points, unreadable", lambda: _app.loadTargetCPs(p, missing, "t"), None),
            ("anthropometric model, unreadable", lambda: _app.importSimplifiedScalableModel(p, missing), RuntimeError),
            ("scaling parameters of the sample", lambda: _app.applyTargetScalingParameter(p, t), None),
            ("contour centrelines without a model", lambda: _app.readContourCL(None, None), ValueError),
            ("control-point kriging without parameters", lambda: _app.applyCPScalingTarget(p, None, True), ValueError),
        ]
        for name, call, error in cases:
            with self.subTest(name):
                if error is None:
                    self.assertIsNone(call())
                else:
                    with self.assertRaises(error):
                        call()


class Functions(unittest.TestCase):
    @unittest.skipUnless(BATCH, "batch mode only")
    def test_context_is_refused_in_batch_mode(self):
        for call in (app.Context.instance, _app.modelUpdated, _app.metadataChanged, _app.targetChanged,
                     _app.historyListChanged):
            with self.subTest(call.__name__):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), BATCH_MODE_MESSAGE)

    @unittest.skipIf(BATCH, "the context exists outside batch mode only")
    def test_context_lends_its_project(self):
        context = app.Context.instance()
        self.assertIs(context.busyTaskCancelRequested(), False)
        project = context.project()
        self.assertEqual(project.moduleParameter().getUInt("PhysPosi", "autoStopNbIterationMax"), 50)
        with self.assertRaises(ValueError):
            _app.delete_Project(project)
        for signal in (_app.modelUpdated, _app.metadataChanged, _app.targetChanged, _app.historyListChanged):
            signal()

    def test_temporary_directory_is_named_not_made(self):
        root = _app.tempDirectoryPath()
        self.assertTrue(root.endswith("morva-%d" % os.getpid()))
        sub = _app.tempDirectoryPath(b"scriptsub")
        self.assertEqual(sub, os.path.join(root, "scriptsub"))
        self.assertFalse(os.path.exists(sub))
        with self.assertRaises(TypeError):
            _app.tempDirectoryPath(3)

    def test_log_functions_accept_text(self):
        for name in ("logDebug", "logInfo", "logWarning", "logError", "logSuccess", "logStart", "logDone"):
            with self.subTest(name):
                getattr(_app, name)("script says " + name)
        _app.logDone()
        with self.assertRaises(ValueError):
            _app.logInfo(None)

    def test_length_units(self):
        self.assertEqual((_app.Length_m, _app.Length_dm, _app.Length_cm, _app.Length_mm), (0, 1, 2, 3))


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if not result.wasSuccessful():
        raise SystemExit(1)
