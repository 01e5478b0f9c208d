"""The batch host: exit status, arguments, environment and working folder seen by the script."""
import os
import subprocess
import sys
import tempfile
import unittest

BATCH = os.environ["MORVA_BATCH"]
# Longer in a sanitizer build, whose programs run several times slower.
TIMEOUT_SCALE = int(os.environ.get("MORVA_TIMEOUT_SCALE", "1"))

PROBE = """
import os, sys
print("ARGS=" + "|".join(sys.argv[1:]))
print("BATCH=" + str("MORVA_BATCH_MODE" in os.environ))
print("CWD=" + os.getcwd())
print("PATH_OK=" + str(any(p.endswith("site-packages") and "/lib/python" in p for p in sys.path)))
"""

# (name, script body, arguments, expected exit status, text expected in the output)
CASES = [
    ("succeeds", PROBE, ["a b", "c"], 0, "ARGS=a b|c"),
    ("batch mode set", PROBE, [], 0, "BATCH=True"),
    ("package folder on path", PROBE, [], 0, "PATH_OK=True"),
    ("uncaught exception fails", "raise ValueError('broken on purpose')", [], 1, "broken on purpose"),
    ("exit zero succeeds", "import sys\nsys.exit(0)", [], 0, ""),
    ("exit non-zero fails", "import sys\nsys.exit(4)", [], 1, ""),
    ("syntax error fails", "def (:", [], 1, "SyntaxError"),
]


def run(args):
    return subprocess.run([BATCH] + args, capture_output=True, text=True, timeout=300 * TIMEOUT_SCALE)


class BatchHostTest(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, body, args, status, expected in CASES:
                with self.subTest(name):
                    script = os.path.join(folder, "case.py")
                    with open(script, "w") as f:
                        f.write(body)
                    done = run([script] + args)
                    self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                    self.assertIn(expected, done.stdout + done.stderr)

    def test_script_runs_in_its_folder_from_a_relative_path(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "probe.py"), "w") as f:
                f.write(PROBE)
            done = subprocess.run([BATCH, "probe.py"], capture_output=True, text=True, timeout=300 * TIMEOUT_SCALE,
                                  cwd=folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("CWD=" + os.path.realpath(folder), done.stdout)

    def test_usage_errors(self):
        for args in ([], ["/nonexistent/script.py"]):
            with self.subTest(args=args):
                done = run(args)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.strip())


if __name__ == "__main__":
    unittest.main()
