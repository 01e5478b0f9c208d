"""Random sequences of the container and map protocols (methods, indices, slices, deletions, positions) on
Listui, vecDouble and mapStringString, each step done alike on a Python list or dict: no crash, and every
result, exception class and content equal to the model's. Fixed seed, bounded length."""
import random
import sys
import unittest

import app

SEED = 20261217
STEPS = 2500
BIG = 2**40  # a slice bound far beyond the containers, within the platform's index range


def outcome(call):
    """("ok", value) or ("raised", exception class), with containers and iterators read out."""
    try:
        value = call()
    except (IndexError, KeyError) as error:  # a map's missing key is an IndexError, a dict's a KeyError
        return ("raised", IndexError if isinstance(error, (IndexError, KeyError)) else type(error))
    except Exception as error:  # noqa: BLE001 - the class is what is compared
        return ("raised", type(error))
    if isinstance(value, (app.Listui, app.vecDouble, list)):
        return ("ok", list(value))
    if isinstance(value, app.SwigPyIterator):
        return ("ok", "position")
    return ("ok", value)


class Fuzz(unittest.TestCase):
    def run_steps(self, name, container, model, operations):
        rng = random.Random("%s-%d" % (name, SEED))
        for step in range(STEPS):
            label, on_container, on_model = rng.choice(operations)(rng, len(model))
            got, expected = outcome(lambda: on_container(container)), outcome(lambda: on_model(model))
            context = "%s step %d: %s" % (name, step, label)
            self.assertEqual(got, expected, context)
            self.assertEqual(list(container) if not isinstance(model, dict) else container.asdict(), model, context)


def bound(rng, size):
    return rng.choice([None, rng.randint(-size - 3, size + 3), rng.randint(-size - 3, size + 3), BIG, -BIG])


def any_slice(rng, size):
    return slice(bound(rng, size), bound(rng, size), rng.choice([None, 1, 1, 2, 3, -1, -2, 0]))


def clamp(i, size):
    return min(max(i, 0), size)


def replace_slice(model, chosen, values):
    model[chosen] = values


def sequence_operations(make, value):
    """Operations as functions (rng, size) -> (label, on container, on model)."""

    def values(rng):
        return [value(rng) for _ in range(rng.randint(0, 4))]

    def extended_values(rng, size, chosen):
        count = len(range(*chosen.indices(size))) if chosen.step != 0 else 0
        return values(rng) if rng.random() < 0.3 else [value(rng) for _ in range(count)]

    def self_write(rng, size):
        chosen = slice(bound(rng, size), bound(rng, size), rng.choice([None, -1]))
        return ("self into %r" % chosen, lambda c: c.__setitem__(chosen, c),
                lambda m: replace_slice(m, chosen, list(m)))

    def insert_at(rng, size):
        k, v = rng.randint(0, size), value(rng)
        return ("insert at %d" % k, lambda c: c.insert(c.begin() + k, v).value(), lambda m: (m.insert(k, v), v)[1])

    def insert_copies(rng, size):
        k, n, v = rng.randint(0, size), rng.randint(0, 3), value(rng)
        return ("insert %d copies at %d" % (n, k), lambda c: c.insert(c.begin() + k, n, v),
                lambda m: replace_slice(m, slice(k, k), [v] * n))

    def erase_range(rng, size):
        a = rng.randint(0, size)
        b = rng.randint(a, size)
        return ("erase %d:%d" % (a, b), lambda c: (c.erase(c.begin() + a, c.begin() + b), None)[1],
                lambda m: m.__delitem__(slice(a, b)))

    def erase_at(rng, size):
        k = rng.randint(0, size - 1) if size else 0
        return ("erase at %d" % k, lambda c: (c.erase(c.begin() + k), None)[1] if len(c) else c.pop(),
                lambda m: m.pop(k) if not m else m.__delitem__(k))

    def resize(rng, size):
        n, v = rng.randint(0, size + 3), value(rng)
        fill = v if rng.random() < 0.5 else None
        return ("resize %d" % n, lambda c: c.resize(n) if fill is None else c.resize(n, fill),
                lambda m: replace_slice(m, slice(None), (m + [fill if fill is not None else value.zero] * n)[:n]))

    def bounds_pair(rng, size):
        return rng.randint(-size - 2, size + 2), rng.randint(-size - 2, size + 2)

    def old_getslice(rng, size):
        i, j = bounds_pair(rng, size)
        return ("getslice %d %d" % (i, j), lambda c: c.__getslice__(i, j),
                lambda m: m[clamp(i, len(m)):clamp(j, len(m))])

    def old_setslice(rng, size):
        (i, j), vs = bounds_pair(rng, size), values(rng)
        return ("setslice %d %d %r" % (i, j, vs), lambda c: c.__setslice__(i, j, vs),
                lambda m: replace_slice(m, slice(clamp(i, len(m)), max(clamp(i, len(m)), clamp(j, len(m)))), vs))

    def old_delslice(rng, size):
        i, j = bounds_pair(rng, size)
        return ("delslice %d %d" % (i, j), lambda c: c.__delslice__(i, j),
                lambda m: m.__delitem__(slice(clamp(i, len(m)), clamp(j, len(m)))))

    def slice_write(rng, size):
        chosen = any_slice(rng, size)
        vs = extended_values(rng, size, chosen)
        return ("write %r %r" % (chosen, vs), lambda c: c.__setitem__(chosen, vs),
                lambda m: replace_slice(m, chosen, vs))

    def index(rng, size):
        return rng.randint(-size - 2, size + 1)

    operations = [
        lambda rng, size: (lambda v: ("append %r" % v, lambda c: c.append(v), lambda m: m.append(v)))(value(rng)),
        lambda rng, size: (lambda v: ("push_back %r" % v, lambda c: c.push_back(v), lambda m: m.append(v)))(value(rng)),
        lambda rng, size: ("pop", lambda c: c.pop(), lambda m: m.pop()),
        lambda rng, size: ("pop_back", lambda c: c.pop_back(), lambda m: (m.pop(), None)[1]),
        lambda rng, size: ("front", lambda c: c.front(), lambda m: m[0]),
        lambda rng, size: ("back", lambda c: c.back(), lambda m: m[-1]),
        lambda rng, size: (lambda i: ("get %d" % i, lambda c: c[i], lambda m: m[i]))(index(rng, size)),
        lambda rng, size: (lambda i, v: ("set %d" % i, lambda c: c.__setitem__(i, v),
                                         lambda m: m.__setitem__(i, v)))(index(rng, size), value(rng)),
        lambda rng, size: (lambda i: ("del %d" % i, lambda c: c.__delitem__(i),
                                      lambda m: m.__delitem__(i)))(index(rng, size)),
        lambda rng, size: (lambda s: ("read %r" % s, lambda c: c[s], lambda m: m[s]))(any_slice(rng, size)),
        lambda rng, size: (lambda s: ("delete %r" % s, lambda c: c.__delitem__(s),
                                      lambda m: m.__delitem__(s)))(any_slice(rng, size)),
        lambda rng, size: (lambda s: ("remove %r" % s, lambda c: c.__setitem__(s),
                                      lambda m: m.__delitem__(s)))(any_slice(rng, size)),
        slice_write, slice_write, self_write, old_getslice, old_setslice, old_delslice,
        insert_at, insert_copies, erase_at, erase_range, resize,
        lambda rng, size: ("sizes", lambda c: (len(c), c.size(), bool(c), c.empty()),
                           lambda m: (len(m), len(m), bool(m), not m)),
        lambda rng, size: ("copy", lambda c: list(make(c)), lambda m: list(m)),
        lambda rng, size: ("iterate", lambda c: [x for x in c], lambda m: list(m)),
        lambda rng, size: (lambda n, v: ("assign %d" % n, lambda c: c.assign(n, v),
                                         lambda m: replace_slice(m, slice(None), [v] * n)))(rng.randint(0, 4),
                                                                                           value(rng)),
        lambda rng, size: ("clear", lambda c: c.clear(), lambda m: m.clear()) if rng.random() < 0.2
        else ("len", len, len),
    ]
    return operations


def list_value(rng):
    return rng.choice([0, 1, 7, 2**31, 2**32 - 1, rng.randint(0, 100)])


list_value.zero = 0


def vector_value(rng):
    return rng.choice([0.0, -1.5, 1e300, 0.25, float(rng.randint(-100, 100))])


vector_value.zero = 0.0


class Sequences(Fuzz):
    def test_listui(self):
        operations = sequence_operations(app.Listui, list_value) + [
            lambda rng, size: (lambda v: ("push_front %r" % v, lambda c: c.push_front(v),
                                          lambda m: m.insert(0, v)))(list_value(rng)),
            lambda rng, size: ("pop_front", lambda c: c.pop_front(), lambda m: (m.pop(0), None)[1]),
            lambda rng, size: ("reverse", lambda c: c.reverse(), lambda m: m.reverse()),
        ]
        self.run_steps("Listui", app.Listui([1, 2, 3]), [1, 2, 3], operations)

    def test_vecdouble(self):
        operations = sequence_operations(app.vecDouble, vector_value) + [
            lambda rng, size: (lambda n: ("reserve %d" % n, lambda c: (c.reserve(n), c.capacity() >= max(n, len(c)))[1],
                                          lambda m: True))(rng.randint(0, 20)),
        ]
        self.run_steps("vecDouble", app.vecDouble([1.0, 2.0]), [1.0, 2.0], operations)


KEYS = ["", "a", "ab", "b", "B", "\x00", "a\x00b", "\u00e9", "zz"]


def ordered(keys):
    return sorted(keys, key=lambda k: k.encode("utf-8"))


def at(position, container):
    """The entry at a map position, or None at the end."""
    return None if position == container.end() else position.value()


def bound_entry(model, key, strict):
    """The first entry whose key lies above (strict) or not below the key, byte-wise; None when none does."""
    keys = [k for k in ordered(model) if (k.encode() > key.encode() if strict else k.encode() >= key.encode())]
    return (keys[0], model[keys[0]]) if keys else None


def map_operations():
    def key(rng):
        return rng.choice(KEYS)

    def erase_range(rng, size):
        low, high = ordered([key(rng), key(rng)])
        return ("erase %r..%r" % (low, high), lambda c: c.erase(c.lower_bound(low), c.lower_bound(high)),
                lambda m: ([m.pop(k) for k in list(m) if low.encode() <= k.encode() < high.encode()], None)[1])

    def erase_found(rng, size):
        k = key(rng)
        return ("erase found %r" % k, lambda c: c.erase(c.find(k)) if k in c else None,
                lambda m: (m.pop(k), None)[1] if k in m else None)

    return [
        lambda rng, size: (lambda k, v: ("set %r" % k, lambda c: c.__setitem__(k, v),
                                         lambda m: m.__setitem__(k, v)))(key(rng), rng.choice(["v", "", "\x00x"])),
        lambda rng, size: (lambda k: ("get %r" % k, lambda c: c[k], lambda m: m[k]))(key(rng)),
        lambda rng, size: (lambda k: ("del %r" % k, lambda c: c.__delitem__(k), lambda m: m.__delitem__(k)))(key(rng)),
        lambda rng, size: (lambda k: ("remove %r" % k, lambda c: c.__setitem__(k),
                                      lambda m: (m.pop(k, None), None)[1]))(key(rng)),
        lambda rng, size: (lambda k: ("erase %r" % k, lambda c: c.erase(k),
                                      lambda m: 1 if m.pop(k, None) is not None else 0))(key(rng)),
        lambda rng, size: (lambda k: ("has %r" % k, lambda c: (k in c, c.has_key(k), c.count(k)),
                                      lambda m: (k in m, k in m, int(k in m))))(key(rng)),
        lambda rng, size: (lambda k: ("find %r" % k, lambda c: at(c.find(k), c),
                                      lambda m: (k, m[k]) if k in m else None))(key(rng)),
        lambda rng, size: (lambda k: ("lower_bound %r" % k, lambda c: at(c.lower_bound(k), c),
                                      lambda m: bound_entry(m, k, False)))(key(rng)),
        lambda rng, size: (lambda k: ("upper_bound %r" % k, lambda c: at(c.upper_bound(k), c),
                                      lambda m: bound_entry(m, k, True)))(key(rng)),
        erase_range, erase_found,
        lambda rng, size: ("views", lambda c: (c.keys(), c.values(), c.items(), list(c), len(c), bool(c)),
                           lambda m: (ordered(m), [m[k] for k in ordered(m)], [(k, m[k]) for k in ordered(m)],
                                      ordered(m), len(m), bool(m))),
        lambda rng, size: ("iterators", lambda c: (list(c.key_iterator()), list(c.value_iterator())),
                           lambda m: (ordered(m), [m[k] for k in ordered(m)])),
        lambda rng, size: ("copy", lambda c: app.mapStringString(c).asdict(), dict),
        lambda rng, size: ("copy of a dict", lambda c: app.mapStringString(c.asdict()).asdict(), dict),
        lambda rng, size: ("clear", lambda c: c.clear(), lambda m: m.clear()) if rng.random() < 0.1
        else ("len", len, len),
    ]


class Maps(Fuzz):
    def test_mapstringstring(self):
        self.run_steps("mapStringString", app.mapStringString({"a": "1"}), {"a": "1"}, map_operations())


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if not result.wasSuccessful():
        raise SystemExit(1)
