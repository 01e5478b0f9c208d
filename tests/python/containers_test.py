"""_app's container types (Listui, vecDouble, mapStringString), their iterators and the pointer objects."""
import gc
import sys
import unittest

import _app
import app

INDEX_ERROR = "index out of range"


def raised(call):
    """The exception the call raises (None when it returns)."""
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the tables name the expected class
        return error
    return None


class Case(unittest.TestCase):
    def check_table(self, cases):
        """cases: (label, call, expected exception class or a value, message part)."""
        for label, call, expected, text in cases:
            with self.subTest(label):
                if isinstance(expected, type) and issubclass(expected, BaseException):
                    error = raised(call)
                    self.assertIsInstance(error, expected)
                    self.assertIn(text, str(error))
                else:
                    self.assertEqual(call(), expected)


class Sequences(Case):
    def test_indexing_and_slices(self):
        for kind, make in (("Listui", lambda: app.Listui([1, 2, 3, 4, 5])),
                           ("vecDouble", lambda: app.vecDouble([1, 2, 3, 4, 5]))):
            c = make()
            self.check_table([
                (kind + " -1", lambda: c[-1], 5, ""),
                (kind + " -5", lambda: c[-5], 1, ""),
                (kind + " 5", lambda: c[5], IndexError, INDEX_ERROR),
                (kind + " -6", lambda: c[-6], IndexError, INDEX_ERROR),
                (kind + " 2**40", lambda: c[2**40], TypeError, "Wrong number or type of arguments"),
                (kind + " slice -3:", lambda: list(c[-3:]), [3, 4, 5], ""),
                (kind + " reversed", lambda: list(c[::-1]), [5, 4, 3, 2, 1], ""),
                (kind + " step -2", lambda: list(c[::-2]), [5, 3, 1], ""),
                (kind + " 7:9", lambda: list(c[7:9]), [], ""),
                (kind + " delete 7:9", lambda: (c.__delitem__(slice(7, 9)), c.__delslice__(5, 9), len(c)),
                 (None, None, 5), ""),
                (kind + " getslice -3 2", lambda: list(c.__getslice__(-3, 2)), [1, 2], ""),
                (kind + " getslice 3 1", lambda: list(c.__getslice__(3, 1)), [], ""),
                (kind + " getslice 0 2**40", lambda: c.__getslice__(0, 2**40), OverflowError,
                 "argument 3 of type 'std::%s< %s >::difference_type'"
                 % (("list", "unsigned int") if kind == "Listui" else ("vector", "double"))),
                (kind + " step 0 read", lambda: c[::0], ValueError, "slice step cannot be zero"),
                (kind + " step 0 delete", lambda: c.__delitem__(slice(None, None, 0)), ValueError,
                 "slice step cannot be zero"),
            ])
            self.assertEqual(list(c), [1, 2, 3, 4, 5])

    def test_slice_writes(self):
        def after(operation):
            c = app.Listui([1, 2, 3, 4, 5])
            operation(c)
            return list(c)

        self.check_table([
            ("extended write", lambda: after(lambda c: c.__setitem__(slice(0, 5, 2), [7, 8, 9])), [7, 2, 8, 4, 9], ""),
            ("extended write, wrong size",
             lambda: after(lambda c: c.__setitem__(slice(0, 5, 2), [7, 8])), ValueError,
             "attempt to assign sequence of size 2 to extended slice of size 3"),
            ("grow", lambda: after(lambda c: c.__setitem__(slice(1, 3), [7, 8, 9])), [1, 7, 8, 9, 4, 5], ""),
            ("insert before start", lambda: after(lambda c: c.__setitem__(slice(3, 1), [9])), [1, 2, 3, 9, 4, 5], ""),
            ("slice alone removes", lambda: after(lambda c: c.__setitem__(slice(1, 3))), [1, 4, 5], ""),
            ("setslice alone removes", lambda: after(lambda c: c.__setslice__(1, 3)), [1, 4, 5], ""),
            ("delslice backwards", lambda: after(lambda c: c.__delslice__(3, 1)), [1, 2, 3, 4, 5], ""),
            ("own slice as elements", lambda: after(lambda c: c.__setitem__(slice(0, 2), c)),
             [1, 2, 3, 4, 5, 3, 4, 5], ""),
            ("number as elements", lambda: after(lambda c: c.__setitem__(slice(0, 1), 5)), TypeError,
             "Wrong number or type of arguments"),
            ("None as elements", lambda: after(lambda c: c.__setitem__(slice(0, 1), None)), ValueError,
             "invalid null reference in method 'Listui___setitem__', argument 3 of type "
             "'std::list< unsigned int,std::allocator< unsigned int > > const &'"),
            ("negative element", lambda: after(lambda c: c.__setitem__(slice(0, 1), [-1])), TypeError,
             "Wrong number or type"),
            ("tuple and container", lambda: after(lambda c: (c.__setslice__(0, 1, (9,)),
                                                             c.__setslice__(4, 5, app.Listui([8])))),
             [9, 2, 3, 4, 8], ""),
        ])

    def test_elements_and_constructors(self):
        self.check_table([
            ("list of 3", lambda: list(app.Listui(3)), [0, 0, 0], ""),
            ("list from [3]", lambda: list(app.Listui([3])), [3], ""),
            ("list from ''", lambda: list(app.Listui("")), [], ""),
            ("vector 2 of 1.5", lambda: list(app.vecDouble(2, 1.5)), [1.5, 1.5], ""),
            ("vector of 2.0", lambda: app.vecDouble(2.0), TypeError, "Wrong number or type"),
            ("list of None", lambda: app.Listui(None), ValueError,
             "invalid null reference in method 'new_Listui', argument 1 of type 'std::list< unsigned int > const &'"),
            ("append -1", lambda: app.Listui().append(-1), OverflowError,
             "in method 'Listui_append', argument 2 of type 'std::list< unsigned int >::value_type'"),
            ("append 2**32", lambda: app.Listui().append(2**32), OverflowError, "argument 2"),
            ("append 1.0", lambda: app.Listui().append(1.0), TypeError, "argument 2"),
            ("largest element", lambda: list(app.Listui([2**32 - 1])), [2**32 - 1], ""),
            ("vector 10**400", lambda: app.vecDouble().append(10**400), TypeError,
             "in method 'vecDouble_append', argument 2 of type 'std::vector< double >::value_type'"),
            ("vector True", lambda: list(app.vecDouble([True])), [1.0], ""),
            ("reserve 2**40", lambda: app.vecDouble().reserve(2**40), OverflowError,
             "in method 'vecDouble_reserve', argument 2 of type 'std::vector< double >::size_type'"),
            ("receiver of another type", lambda: _app.vecDouble_pop(app.Listui([1])), TypeError,
             "in method 'vecDouble_pop', argument 1 of type 'std::vector< double > *'"),
            ("plain list as receiver", lambda: _app.Listui___getitem__([1], 0), TypeError,
             "in method 'Listui___getitem__', argument 1 of type 'std::list< unsigned int > const *'"),
            ("None as receiver", lambda: _app.Listui_size(None), ValueError, "invalid null reference"),
        ])

    def test_pop_size_swap_capacity(self):
        for make in (app.Listui, app.vecDouble):
            c = make([1, 2])
            empty = make()
            self.check_table([
                ("pop", lambda: (c.pop(), list(c)), (2, [1]), ""),
                ("pop empty", empty.pop, IndexError, "pop from empty container"),
                ("len", lambda: (len(empty), empty.size(), bool(empty), empty.empty()), (0, 0, False, True), ""),
            ])
        a, b = app.vecDouble(), app.vecDouble([1])
        a.reserve(10)
        a.clear()
        self.assertEqual(a.capacity(), 10)
        a.swap(b)
        self.assertEqual((list(a), b.capacity()), ([1.0], 10))
        self.assertIn("argument 2 of type 'std::list< unsigned int > &'", str(raised(lambda: app.Listui().swap([1]))))

    def test_positions(self):
        def erase(make_position):
            c = app.Listui([1, 2, 3])
            result = c.erase(make_position(c))
            return list(c), result.value()

        other = app.Listui([1])
        self.check_table([
            ("erase begin", lambda: erase(lambda c: c.begin()), ([2, 3], 2), ""),
            ("erase reverse position", lambda: erase(lambda c: c.rbegin()), TypeError, "Wrong number or type"),
            ("erase a vector position", lambda: erase(lambda c: app.vecDouble([1]).begin()), TypeError,
             "Wrong number or type"),
            ("erase the end", lambda: erase(lambda c: c.end()), ValueError, "the end position holds no element"),
            ("erase another list's position", lambda: erase(lambda c: other.begin()), ValueError,
             "belongs to another container"),
            ("erase a range backwards", lambda: app.Listui([1, 2]).erase(app.Listui().end(), app.Listui().begin()),
             ValueError, "another container"),
        ])
        c = app.Listui([1, 2, 3])
        self.assertEqual(c.insert(c.end(), 7).value(), 7)
        self.assertIsNone(c.insert(c.begin(), 2, 0))
        self.assertEqual(list(c), [0, 0, 1, 2, 3, 7])
        end = c.end()
        last = end.decr()
        self.assertRaises(ValueError, c.erase, last, c.begin())
        c.erase(c.begin(), last)
        self.assertEqual(list(c), [7])


class Maps(Case):
    def test_map(self):
        m = app.mapStringString()
        for key in ("b", "a", "ab", "B"):
            m[key] = key.upper()
        self.check_table([
            ("byte-wise key order", m.keys, ["B", "a", "ab", "b"], ""),
            ("values", m.values, ["B", "A", "AB", "B"], ""),
            ("items", lambda: m.items()[:1], [("B", "B")], ""),
            ("lookup", lambda: m["ab"], "AB", ""),
            ("missing key", lambda: m["zz"], IndexError, "key not found"),
            ("has_key", lambda: (m.has_key("a"), "zz" in m, m.count("a")), (True, False, 1), ""),
            ("asdict", lambda: m.asdict()["a"], "A", ""),
            ("copy of a dict", lambda: app.mapStringString({"x": "1"}).asdict(), {"x": "1"}, ""),
            ("dict with an int value", lambda: app.mapStringString({"x": 1}), TypeError,
             "Wrong number or type of arguments for overloaded function 'new_mapStringString'"),
            ("None", lambda: app.mapStringString(None), ValueError, "invalid null reference"),
            ("swap with a dict", lambda: m.swap({}), TypeError,
             "in method 'mapStringString_swap', argument 2 of type 'std::map< std::string,std::string > &'"),
            ("key None", lambda: m[None], ValueError, "invalid null reference"),
        ])
        m["k"] = "v"
        m["k"] = "v"
        self.assertEqual(len(m), 5)
        m.__setitem__("k")
        m.__setitem__("k")
        self.assertIsInstance(raised(lambda: m.__delitem__("k")), IndexError)
        self.assertEqual((m.erase("a"), m.erase("a")), (1, 0))
        self.assertEqual(m.find("b").value(), ("b", "B"))
        self.assertEqual(m.lower_bound("aa").value(), ("ab", "AB"))
        self.assertTrue(m.find("zz") == m.end())


class Iterators(Case):
    def test_closed_iterators(self):
        m = app.mapStringString({"a": "1", "b": "2"})
        it = m.iterator()
        self.assertEqual([_app.SwigPyIterator_next(it), it.next()], [("a", "1"), ("b", "2")])
        self.assertIsInstance(raised(it.next), StopIteration)
        self.assertIsInstance(raised(m.iterator().previous), StopIteration)
        it = m.key_iterator()
        self.assertIsInstance(raised(lambda: it.incr(3)), StopIteration)
        self.assertIsInstance(raised(it.value), StopIteration)
        self.assertEqual(list(m.value_iterator()), ["1", "2"])
        self.assertEqual([x for x in app.vecDouble([0.5, 1.5])], [0.5, 1.5])

    def test_distance_and_kinds(self):
        m = app.mapStringString({"a": "1", "b": "2", "c": "3"})
        self.assertEqual(m.begin().distance(m.end()), 3)
        self.assertEqual(m.end() - m.begin(), 3)
        error = raised(lambda: m.begin().distance(m.rbegin()))
        self.assertIsInstance(error, RuntimeError)
        self.assertIn("std::invalid_argument *", repr(error.args[0]))
        self.assertIs(_app.SwigPyIterator___sub__(m.begin(), "x"), NotImplemented)
        self.assertIn("invalid null reference in method 'SwigPyIterator_distance', argument 2 of type "
                      "'swig::SwigPyIterator const &'", str(raised(lambda: m.begin().distance(None))))
        v = app.vecDouble([1, 2, 3])
        self.assertEqual(((v.begin() + 2).value(), (v.end() - 1).value(), v.rbegin().value()), (3.0, 3.0, 3.0))
        it = v.begin()
        same = it
        it += 1
        self.assertIs(it, same)
        self.assertIs(it.this.own(), True)
        self.assertIs(it.decr(), it)
        self.assertEqual((it.advance(2).value(), it.copy().this.own()), (3.0, True))

    def test_refused_uses(self):
        """An iterator whose container or entry is gone, or that moves beyond the ends, raises."""
        def entry_removed():
            c = app.Listui([1, 2])
            it = c.begin()
            c.pop_front()
            return it.value()

        def vector_moved():
            v = app.vecDouble([1])
            it = v.begin()
            v.resize(1000)
            return it.value()

        def container_deleted():
            m = app.mapStringString({"a": "1"})
            it = m.begin()
            _app.delete_mapStringString(m)
            return it.value()

        def moved_then_deleted_iterator():
            c = app.Listui([1, 2])
            it = c.begin()
            moved = it.incr()  # the same object: nothing else stands for the iterator
            _app.delete_SwigPyIterator(it)
            return moved.value()

        def deleted_container_as_receiver():
            c = app.Listui([1])
            _app.delete_Listui(c)
            _app.delete_Listui(c)  # a second delete destroys nothing
            return c.size()

        def container_swapped():
            a, b = app.vecDouble([1]), app.vecDouble([2])
            it = a.begin()
            a.swap(b)
            return it.value()

        self.check_table([
            ("entry removed", entry_removed, ReferenceError, "entry was removed"),
            ("vector grown", vector_moved, ReferenceError, "entry was removed"),
            ("container swapped", container_swapped, ReferenceError, "entry was removed"),
            ("container deleted", container_deleted, ReferenceError, "container was destroyed"),
            ("moved iterator deleted", moved_then_deleted_iterator, ValueError, "invalid null reference"),
            ("deleted container", deleted_container_as_receiver, ValueError, "invalid null reference"),
            ("read at the end", lambda: app.Listui([1]).end().value(), IndexError, "past the last element"),
            ("read before the first", lambda: app.Listui([1]).rend().value(), IndexError, "past the last element"),
            ("move past the end", lambda: app.Listui([1]).begin().incr(2), IndexError, "past the end"),
            ("move before the first", lambda: app.mapStringString().end().decr(), IndexError, "before the first"),
            ("None as iterator", lambda: _app.SwigPyIterator_value(None), ValueError, "invalid null reference"),
        ])

    def test_closed_iterator_keeps_its_container(self):
        c = app.Listui([4, 5])
        it = c.iterator()
        del c
        gc.collect()
        self.assertEqual(list(it), [4, 5])


class PointerObjects(Case):
    def test_ownership_and_chain(self):
        m = app.mapStringString()
        self.assertIs(m.this.own(), True)
        m.this.disown()
        self.assertIs(m.this.own(), False)
        self.assertIs(m.this.own(True), False)
        self.assertIs(m.this.own(), True)
        self.assertIn("Attempt to append a non SwigPyObject", str(raised(lambda: m.this.append(1))))
        other = app.Listui()
        m.this.append(other.this)
        self.assertIs(m.this.next(), other.this)
        self.assertEqual(repr(m.this), repr(app.mapStringString().this).split(" at ")[0] + " at "
                         + repr(m.this).split(" at ")[1] + " at " + repr(m.this).split(" at ")[2])
        self.assertTrue(repr(m.this).endswith(repr(other.this)))


class ProjectPairs(Case):
    def test_collect_control_points_refuses_what_is_no_map(self):
        import korpo
        p = app.Project()
        s, t = korpo.InteractionControlPoint(), korpo.InteractionControlPoint()
        self.check_table([
            ("dict", lambda: p.collectControlPoints(s, t, {"b": "x", "a": "y"}), None, ""),
            ("map", lambda: p.collectControlPoints(s, t, app.mapStringString({"a": "y"})), None, ""),
            ("int key", lambda: p.collectControlPoints(s, t, {1: "y"}), TypeError, "argument 4"),
            ("None", lambda: p.collectControlPoints(s, t, None), TypeError, "argument 4"),
            ("None set", lambda: p.collectControlPoints(None, t, {}), ValueError, "invalid null reference"),
        ])
        self.assertEqual((s.getNbControlPt(), t.getNbControlPt()), (0, 0))


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if not result.wasSuccessful():
        raise SystemExit(1)
