"""Calls of the scripting modules that once crashed the batch host, hung it, lost data or gave wrong results.
Each case runs in its own morva-batch, so that a crash or a hang fails its row and the table goes on."""
import os
import re
import subprocess
import tempfile
import unittest

BATCH = os.environ["MORVA_BATCH"]
SHARE = os.environ["MORVA_SHARE"]
TIMEOUT_SCALE = int(os.environ.get("MORVA_TIMEOUT_SCALE", "1"))
CASE_TIMEOUT = 120 * TIMEOUT_SCALE

# Every case script starts with this: show(label, call) prints the label and what the call gave.
PRELUDE = """
import gc, os, sys
import _app, app

def show(label, call):
    try:
        value = call()
    except BaseException as error:
        print(label, "->", type(error).__name__ + ":", error, flush=True)
    else:
        print(label, "=", repr(value), flush=True)
"""

# (name, script body, lines expected in the output, in order; a line starting with "re:" is a pattern)
EMPTY_ACCESS = [
    ("%s %s on empty" % (kind, method),
     "show('%s', app.%s().%s)" % (method, kind, method),
     ["%s -> IndexError: %s %s empty container" % (method, method, "of" if method in ("front", "back") else "from")])
    for kind, methods in (("Listui", ("front", "back", "pop_back", "pop_front")),
                          ("vecDouble", ("front", "back", "pop_back")))
    for method in methods
]

CASES = EMPTY_ACCESS + [
    ("vecDouble stays whole after pop_back on empty", """
v = app.vecDouble()
show('pop_back', v.pop_back)
v.append(1.0)
print('after', list(v), len(v))
""", ["pop_back -> IndexError", "after [1.0] 1"]),

    # Loops in the pointer-object chain and in "this" lookups.
    ("pointer object appended to itself", """
l = app.Listui()
show('append', lambda: l.this.append(l.this))
print('repr parts', repr(l.this).count('Swig Object'))
""", ["append -> ValueError", "repr parts 1"]),
    ("append that would close a loop through other objects", """
a, b = app.Listui(), app.Listui()
a.this.append(b.this)
show('back to the receiver', lambda: b.this.append(a.this))
show('twice', lambda: a.this.append(b.this))
print('chain', repr(a.this).count('Swig Object'), len(a))
""", ["back to the receiver -> ValueError", "twice -> ValueError", "chain 2 0"]),
    ("lent object appended to itself", """
p = app.Project()
t = p.target()
show('append', lambda: t.append(t))
show('deform', lambda: _app.physPosiDeform(p, t))
""", ["append -> ValueError", "re:deform [=-]"]),
    ("swiginit given its own pointer object or a number", """
l = app.Listui([1])
show('own', lambda: _app.Listui_swiginit(l, l.this))
show('number', lambda: _app.Listui_swiginit(l, 5))
print('still', list(l))
""", ["own -> ValueError", "number -> TypeError: Attempt to append a non SwigPyObject", "still [1]"]),
    ("this leading back to the object", """
class Plain:
    pass
a, b = Plain(), Plain()
a.this = a
show('itself', lambda: _app.Listui_size(a))
a.this, b.this = b, a
show('two objects', lambda: _app.Listui_size(a))
l = app.Listui([1])
l.this = l
show('proxy', lambda: len(l))
""", ["itself -> TypeError: in method 'Listui_size', argument 1", "two objects -> TypeError", "proxy -> TypeError"]),
    ("objects that only look like pointer objects", """
class SwigPyObject:
    pass
class Fresh:
    @property
    def this(self):
        return app.Listui([1, 2]).this
show('named', lambda: _app.Listui_size(SwigPyObject()))
show('append named', lambda: app.Listui().this.append(SwigPyObject()))
show('fresh', lambda: _app.Listui_size(Fresh()))
""", ["named -> TypeError", "append named -> TypeError: Attempt to append a non SwigPyObject", "fresh -> TypeError"]),
    ("long chain printed and released", """
head = tail = app.Listui()
for _ in range(300000):
    added = app.Listui()
    tail.this.append(added.this)
    tail = added
del tail, added
print('parts', repr(head.this).count('Swig Object'))
del head
gc.collect()
print('released')
""", ["parts 300001", "released"]),
    ("lent objects keep their project's pointer object", """
p = app.Project()
print('model chain', repr(p.model()).count('Swig Object'))
show('parameters', lambda: p.moduleParameter().getBool('Kriging', 'useDrift'))
""", ["model chain 2", "parameters = False"]),

    # A receiver deleted while its arguments are converted.
    ("list deleted by its own slice's elements", """
l = app.Listui([1, 2, 3])
reads = []
class Evil:
    def __len__(self):
        return 1
    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        reads.append(i)
        if len(reads) == 2:  # the dispatcher reads the items to choose, the conversion reads them again
            _app.delete_Listui(l)
        return 7
show('write', lambda: l.__setitem__(slice(0, 1), Evil()))
""", ["write -> ReferenceError"]),
    ("project deleted by the pairs' items()", """
import korpo
p = app.Project()
s, t = korpo.InteractionControlPoint(), korpo.InteractionControlPoint()
class Pairs(dict):
    def items(self):
        _app.delete_Project(p)
        return super().items()
show('collect', lambda: p.collectControlPoints(s, t, Pairs(a='b')))
q = app.Project()
class Sets(dict):
    def items(self):
        korpo._korpo.delete_InteractionControlPoint(t)
        return super().items()
show('set deleted', lambda: q.collectControlPoints(s, t, Sets(a='b')))
""", ["collect -> ReferenceError", "set deleted -> ReferenceError"]),
    ("sequences and dictionaries that cannot be read", """
import korpo
s = korpo.InteractionControlPoint()
class NoLength(list):
    def __len__(self):
        raise ValueError('no length')
class NoItems(dict):
    def items(self):
        raise ValueError('no items')
class NoSequence(dict):
    def items(self):
        return 5
show('no length', lambda: app.Listui(NoLength([1])))
show('no length write', lambda: app.vecDouble([1.0]).__setitem__(slice(0, 1), NoLength([2.0])))
show('no items', lambda: app.mapStringString(NoItems(a='b')))
show('no sequence', lambda: app.Project().collectControlPoints(s, s, NoSequence(a='b')))
""",
     ["no length -> TypeError", "no length write -> TypeError", "no items -> TypeError", "no sequence -> TypeError"]),

    # Slice bounds that are no integers, or too large.
    *[("%s slice bounds refused" % kind, """
c = app.%s([1, 2, 3, 4])
show('delete to a string', lambda: c.__delitem__(slice(None, 'a')))
show('write from a string', lambda: c.__setitem__(slice('a', None), [9]))
show('delete to 2**70', lambda: c.__delitem__(slice(None, 2**70)))
show('read step 2**70', lambda: c[::2**70])
print('unchanged', [int(x) for x in c])
""" % kind, ["delete to a string -> TypeError", "write from a string -> TypeError", "delete to 2**70 -> OverflowError",
             "read step 2**70 -> OverflowError", "unchanged [1, 2, 3, 4]"]) for kind in ("Listui", "vecDouble")],

    # A container written into a slice of itself, as a copy of it would be.
    *[("%s slice of itself" % kind, """
for chosen in (slice(1, 3), slice(None, None, -1), slice(3, 1)):
    c, model = app.%s([1, 2, 3, 4, 5]), [1, 2, 3, 4, 5]
    c[chosen] = c
    model[chosen] = list(model)
    print(chosen, [int(x) for x in c] == model, [int(x) for x in c])
""" % kind, ["slice(1, 3, None) True [1, 1, 2, 3, 4, 5, 4, 5]", "slice(None, None, -1) True [5, 4, 3, 2, 1]",
             "slice(3, 1, None) True"]) for kind in ("Listui", "vecDouble")],

    ("paths holding a zero byte", """
import tempfile
folder = tempfile.mkdtemp()
p = app.Project()
show('write', lambda: p.write(folder + '/a\\x00b.mpj'))
show('read', lambda: p.read(folder + '/a\\x00b.mpj'))
show('export', lambda: p.exportModel(folder + '/d\\x00e'))
show('targets', lambda: p.loadTarget(folder + '/t\\x00.xml'))
print('files', os.listdir(folder))
os.rmdir(folder)
""", ["write -> RuntimeError: Path holds a zero byte: ", "read -> RuntimeError", "export -> RuntimeError",
      "targets -> RuntimeError", "files []"]),

    ("error text with markup characters in the log", """
show('get', lambda: app.ModuleParameter().getUInt('std::list<unsigned int>', 'a&b'))
app.logInfo('<b>bold</b> stays markup')
""", ["get -> RuntimeError: ModuleParameter: unknown parameter module: std::list<unsigned int> parameter: a&b",
      "re:ERROR\\].*ModuleParameter: unknown parameter module: std::list<unsigned int> parameter: a&b",
      "re:^(?!.*<b>).*bold stays markup"]),

    ("help and printing of the proxies", """
import io, contextlib
text = io.StringIO()
with contextlib.redirect_stdout(text):
    help(app.Project)
print('help', 'Saves the project file' in text.getvalue(), 'A project: body model' in text.getvalue())
print('flat', _app.Project_write.__doc__, _app.new_Listui.__doc__)
print('str', str(app.Listui([1, 2])), str(app.vecDouble([1.5])), str(app.mapStringString({'a': 'b'})))
l = app.Listui()
print('pointer', repr(l.this).startswith("<Swig Object of type 'std::list< unsigned int > *' at "), l.this == l.this)
print('hash', hash(l) == hash(l), len({l, app.Listui()}))
import FieldWarp, korpo
print('other modules', 'Kriging parameters' in FieldWarp.IntermediateTargetsInterface.__doc__,
      FieldWarp._FieldWarp.new_IntermediateTargetsInterface.__doc__, bool(korpo.InteractionControlPoint.__doc__))
""", ["help True True", "flat None None", "str [1, 2] [1.5] {'a': 'b'}", "pointer True True", "hash True 2",
      "other modules True None True"]),

    # Kriging parameters whose project was deleted, and a new project took its address.
    ("kriging parameters of a deleted project", """
import FieldWarp
p = app.Project()
old = repr(p.model()).split(' at ')[1]
k = FieldWarp.IntermediateTargetsInterface(p.model())
_app.delete_Project(p)
q = app.Project()
print('address reused', repr(q.model()).split(' at ')[1] == old)
show('deform', lambda: _app.applyCPScalingTarget(q, k, True))
k.setRefKORPO(q.model())
show('set again', lambda: _app.applyCPScalingTarget(q, k, True))
""", ["deform -> ReferenceError", "set again = None"]),
]

DEMO = os.path.join(SHARE, "python", "scripting", "demo.py")
PICTURE = """
source = open(%r).read().replace('\\nmain()\\n', '\\n')
demo = {'__name__': 'demo', '__file__': %r}
exec(compile(source, %r, 'exec'), demo)
deck = ({1: (0.0, 0.0, 0.0), 2: (1.0, 0.0, 0.0), 3: (1.0, 0.0, 1.0), 4: (0.0, 0.0, 1.0)}, {1: [[1, 2, 3, 4]]},
        {1: 'Bone'})
path = os.path.join(%r, 'picture.png')
print('drawn', demo['picture'](deck, deck, path), os.path.exists(path))
"""

# (name, environment changes: None removes the variable, expected lines)
PICTURE_CASES = [
    ("picture without a display", {"DISPLAY": None},
     ["demo: no X display, picture skipped", "drawn False False"]),
    ("picture with a display that does not answer", {"DISPLAY": ":4242"},
     ["demo: no X display, picture skipped", "drawn False False"]),
]


def run_case(body, folder, environment=None):
    """Runs the body as a function, so that its objects are gone before the interpreter ends (objects still
    held then outlive the modules' type table, which destroys them)."""
    script = os.path.join(folder, "case.py")
    with open(script, "w") as f:
        f.write(PRELUDE + "\ndef case():\n" + "".join("    " + line + "\n" for line in body.splitlines())
                + "\ncase()\n")
    env = dict(os.environ)
    for name, value in (environment or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    try:
        done = subprocess.run([BATCH, script], capture_output=True, text=True, timeout=CASE_TIMEOUT, env=env)
    except subprocess.TimeoutExpired as expired:
        return None, "timed out after %ds\n%s" % (CASE_TIMEOUT, expired.stdout or "")
    return done.returncode, done.stdout + done.stderr


class ScriptingFaults(unittest.TestCase):
    def check(self, body, expected, environment=None):
        with tempfile.TemporaryDirectory() as folder:
            status, output = run_case(body.replace("%FOLDER%", folder), folder, environment)
        self.assertEqual(status, 0, output)
        lines = output.splitlines()
        for line in expected:
            if line.startswith("re:"):
                self.assertTrue(any(re.search(line[3:], l) for l in lines), "%r not in:\n%s" % (line, output))
            else:
                self.assertTrue(any(line in l for l in lines), "%r not in:\n%s" % (line, output))

    def test_cases(self):
        for name, body, expected in CASES:
            with self.subTest(name):
                self.check(body, expected)

    def test_picture_without_display(self):
        for name, environment, expected in PICTURE_CASES:
            with self.subTest(name):
                self.check(PICTURE % (DEMO, DEMO, DEMO, "%FOLDER%"), expected, environment)


if __name__ == "__main__":
    unittest.main()
