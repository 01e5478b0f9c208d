// The container types of _app: Listui (list of unsigned 32-bit ints), vecDouble (vector of doubles) and
// mapStringString (map of strings), with SWIG's sequence and map functions. Their iterators are our
// own kind (below): every iterator holds its container's Python object, and every use first finds its
// position in the container, so that a destroyed container, a removed entry or a move beyond the ends
// raises a Python error instead of touching freed memory. Include after morva_iterators.i.

// A sequence whose length cannot be taken is refused before any item is read (SWIG's sequence reader
// would take the failure, -1, for a length and read on).
%fragment("MorvaSequenceSize", "header") %{
namespace {
Py_ssize_t morvaSequenceSize(PyObject* sequence)
{
    const Py_ssize_t size = PySequence_Size(sequence);
    if (size < 0) {
        PyErr_Clear();
        throw std::invalid_argument("the sequence's length cannot be taken");
    }
    return size;
}
} // namespace
#define PySequence_Size morvaSequenceSize
%}
%fragment("MorvaSequenceSize");

%include <std_container.i>

// SWIG's iterator typemaps, with our iterators: positions handed out carry their container, and
// positions taken (erase, insert) must be valid positions of the receiver.
#undef %swig_sequence_iterator_with_making_function
%define %swig_sequence_iterator_with_making_function(Make_output_iterator,Sequence...)
  class iterator;
  class reverse_iterator;
  class const_iterator;
  class const_reverse_iterator;

  %typemap(out,noblock=1,fragment="MorvaIterators")
    iterator, reverse_iterator, const_iterator, const_reverse_iterator {
    $result = SWIG_NewPointerObj(morva::scriptiterators::makeIterator(%static_cast($1,const $type &), arg1, $self, false),
                                 swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
  }

  %typemap(in,noblock=1,fragment="MorvaIterators")
    iterator(swig::SwigPyIterator *iter = 0, int res),
    reverse_iterator(swig::SwigPyIterator *iter = 0, int res),
    const_iterator(swig::SwigPyIterator *iter = 0, int res),
    const_reverse_iterator(swig::SwigPyIterator *iter = 0, int res) {
    res = SWIG_ConvertPtr($input, %as_voidptrptr(&iter), swig::SwigPyIterator::descriptor(), 0);
    if (!SWIG_IsOK(res) || !iter) {
      %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    }
    if (!morva::scriptiterators::takePosition(iter, arg1, "$symname", $argnum, "$1_name", &arg2, $1))
      SWIG_fail;
  }

  // A destroyed iterator passes here so that the candidate reports it.
  %typecheck(%checkcode(ITERATOR),noblock=1,fragment="MorvaIterators")
    iterator, reverse_iterator, const_iterator, const_reverse_iterator {
    swig::SwigPyIterator *iter = 0;
    int res = SWIG_ConvertPtr($input, %as_voidptrptr(&iter), swig::SwigPyIterator::descriptor(), 0);
    $1 = (SWIG_IsOK(res) && iter && (!morva::scriptregistry::iteratorAlive(iter) ||
                                     dynamic_cast<swig::SwigPyIterator_T<$type > *>(iter) != 0));
  }

  %fragment("SwigPySequence_Cont");

  %newobject iterator(PyObject **PYTHON_SELF);
  %extend  {
    swig::SwigPyIterator* iterator(PyObject **PYTHON_SELF) {
      return morva::scriptiterators::makeIterator(self->begin(), self, *PYTHON_SELF, true);
    }
  %pythoncode %{def __iter__(self):
    return self.iterator()%}
  }
%enddef

%include <std_list.i>
%include <std_vector.i>
%include <std_map.i>

%fragment("MorvaIterators", "header", fragment="SwigPyIterator_T", fragment="StdMapCommonTraits") %{
#include "ScriptRegistry.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace morva {
namespace scriptiterators {

using scriptregistry::IteratorError;

// Index of a forward position in the container (0 to size), or -1 when the container does not hold
// it. Lists and maps are walked by comparing positions, which never reads a removed entry.
template <class C>
std::ptrdiff_t forwardIndex(const C& container, typename C::const_iterator position)
{
    std::ptrdiff_t index = 0;
    for (auto it = container.begin();; ++it, ++index) {
        if (it == position)
            return index;
        if (it == container.end())
            return -1;
    }
}

// A vector position is an address: it must lie in the vector's present block.
inline std::ptrdiff_t forwardIndex(const std::vector<double>& container, std::vector<double>::const_iterator position)
{
    const auto address = reinterpret_cast<std::uintptr_t>(position.base());
    const auto first = reinterpret_cast<std::uintptr_t>(container.data());
    if (address < first || address > first + container.size() * sizeof(double) || (address - first) % sizeof(double))
        return -1;
    return static_cast<std::ptrdiff_t>((address - first) / sizeof(double));
}

template <class C>
std::ptrdiff_t indexOf(const C& container, const typename C::iterator& position)
{
    return forwardIndex(container, typename C::const_iterator(position));
}

// Reverse positions count from the last element.
template <class C>
std::ptrdiff_t indexOf(const C& container, const typename C::reverse_iterator& position)
{
    const std::ptrdiff_t base = forwardIndex(container, typename C::const_iterator(position.base()));
    return base < 0 ? -1 : static_cast<std::ptrdiff_t>(container.size()) - base;
}

// A position in one container; the common base of every iterator kind over the same position type,
// so that distance and equality work between open and closed iterators.
template <class Container, class OutIter>
class Position : public swig::SwigPyIterator_T<OutIter>
{
public:
    using base = swig::SwigPyIterator_T<OutIter>;

    Position(const OutIter& current, Container* container, PyObject* seq)
        : base(current, seq), m_container(container), m_serial(scriptregistry::containerSerial(container))
    {
        scriptregistry::addIterator(static_cast<const swig::SwigPyIterator*>(this));
    }
    Position(const Position& other) : base(other), m_container(other.m_container), m_serial(other.m_serial)
    {
        scriptregistry::addIterator(static_cast<const swig::SwigPyIterator*>(this));
    }
    ~Position() override { scriptregistry::removeIterator(static_cast<const swig::SwigPyIterator*>(this)); }

    Container* container() const { return m_container; }
    bool sameContainer(const Position& other) const
    {
        return m_container == other.m_container && m_serial == other.m_serial;
    }

    // The index of the position in iteration order (0 to size), once the container is known to live
    // and to hold the position.
    std::size_t locate() const
    {
        if (!scriptregistry::containerAlive(m_container, m_serial))
            throw IteratorError(true, "the iterator's container was destroyed");
        const std::ptrdiff_t index = indexOf<Container>(*m_container, base::current);
        if (index < 0)
            throw IteratorError(true, "the iterator's entry was removed from its container");
        return static_cast<std::size_t>(index);
    }

    bool equal(const swig::SwigPyIterator& other) const override
    {
        const Position& position = sibling(other);
        locate();
        position.locate();
        return base::current == position.current;
    }

    // Signed, also between list or map positions in either order.
    ptrdiff_t distance(const swig::SwigPyIterator& other) const override
    {
        const Position& position = sibling(other);
        if (!sameContainer(position))
            throw IteratorError(false, "the iterators belong to different containers");
        return static_cast<ptrdiff_t>(position.locate()) - static_cast<ptrdiff_t>(locate());
    }

private:
    const Position& sibling(const swig::SwigPyIterator& other) const
    {
        const auto* position = dynamic_cast<const Position*>(&other);
        if (!position)
            throw std::invalid_argument("bad iterator type");
        return *position;
    }

    Container* m_container;
    unsigned long long m_serial;
};

// An iterator over the whole container (closed: ends with StopIteration) or a free position (open:
// a read or move beyond the ends is refused).
template <class Container, class OutIter, class FromOper>
class Iterator : public Position<Container, OutIter>
{
public:
    using position = Position<Container, OutIter>;
    using value_type = typename std::iterator_traits<OutIter>::value_type;

    Iterator(const OutIter& current, Container* container, PyObject* seq, bool closed)
        : position(current, container, seq), m_closed(closed)
    {
    }

    PyObject* value() const override
    {
        if (position::locate() >= size()) {
            if (m_closed)
                throw swig::stop_iteration();
            throw IteratorError(false, "the iterator stands past the last element of its container");
        }
        return from(static_cast<const value_type&>(*(position::current)));
    }

    swig::SwigPyIterator* incr(size_t n = 1) override
    {
        std::size_t index = position::locate();
        if (!m_closed && n > size() - index)
            throw IteratorError(false, "the iterator cannot move past the end of its container");
        for (; n; --n, ++index) {
            if (index == size())
                throw swig::stop_iteration();
            ++position::current;
        }
        return this;
    }

    swig::SwigPyIterator* decr(size_t n = 1) override
    {
        std::size_t index = position::locate();
        if (!m_closed && n > index)
            throw IteratorError(false, "the iterator cannot move before the first element of its container");
        for (; n; --n, --index) {
            if (index == 0)
                throw swig::stop_iteration();
            --position::current;
        }
        return this;
    }

    swig::SwigPyIterator* copy() const override { return new Iterator(*this); }

private:
    std::size_t size() const { return position::container()->size(); }

    FromOper from;
    bool m_closed;
};

template <class It, class C>
swig::SwigPyIterator* makeIterator(const It& current, C* container, PyObject* seq, bool closed)
{
    using Container = typename std::remove_const<C>::type;
    using From = swig::from_oper<typename std::iterator_traits<It>::value_type>;
    return new Iterator<Container, It, From>(current, const_cast<Container*>(container), seq, closed);
}

// The position argument `number` (parameter `name`) of `function` on `receiver`; `first` is the first
// position of a two-position erase. False with the Python error set when it is not a valid position of
// the receiver there: an erased position must hold an element, a range must not run backwards.
template <class It, class C>
bool takePosition(swig::SwigPyIterator* iterator, C* receiver, const char* function, int number, const char* name,
                  const It* first, It& out)
{
    using Container = typename std::remove_const<C>::type;
    if (!scriptregistry::iteratorAlive(iterator)) {
        PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the iterator was destroyed", function, number);
        return false;
    }
    const auto* position = dynamic_cast<const Position<Container, It>*>(iterator);
    if (!position) {
        PyErr_Format(PyExc_TypeError, "in method '%s', argument %d of type '%s'", function, number,
                     "iterator of this container");
        return false;
    }
    std::size_t index = 0;
    try {
        index = position->locate();
    } catch (const IteratorError& e) {
        PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: %s", function, number, e.what());
        return false;
    }
    if (position->container() != receiver) {
        PyErr_Format(PyExc_ValueError, "in method '%s', argument %d: the position belongs to another container",
                     function, number);
        return false;
    }
    const bool erasing = std::strstr(function, "erase") != nullptr;
    const bool single = std::strcmp(name, "pos") == 0 || std::strcmp(name, "position") == 0;
    if (erasing && single && index == receiver->size()) {
        PyErr_Format(PyExc_ValueError, "in method '%s', argument %d: the end position holds no element to erase",
                     function, number);
        return false;
    }
    if (erasing && std::strcmp(name, "last") == 0 &&
        static_cast<std::size_t>(indexOf<Container>(*receiver, *first)) > index) {
        PyErr_Format(PyExc_ValueError, "in method '%s': the first position lies after the last", function);
        return false;
    }
    out = position->get_current();
    return true;
}

} // namespace scriptiterators
} // namespace morva
%}

// The map's key and value iterators, made by SWIG's map functions: ours, found through the map's
// Python object that the functions pass.
%fragment("MorvaMapIterators", "header", fragment="MorvaIterators") %{
namespace morva {
namespace scriptiterators {
using StringMap = std::map<std::string, std::string>;

template <class From>
swig::SwigPyIterator* makeMapIterator(const StringMap::iterator& current, PyObject* seq)
{
    static swig_type_info* type = SWIG_TypeQuery("std::map< std::string,std::string > *");
    void* map = nullptr;
    if (!SWIG_IsOK(SWIG_ConvertPtr(seq, &map, type, 0)) || !map)
        throw std::invalid_argument("a map iterator needs its map");
    return new Iterator<StringMap, StringMap::iterator, From>(current, static_cast<StringMap*>(map), seq, true);
}
} // namespace scriptiterators
} // namespace morva

namespace swig {
inline SwigPyIterator* make_output_key_iterator(const morva::scriptiterators::StringMap::iterator& current,
                                                const morva::scriptiterators::StringMap::iterator&,
                                                const morva::scriptiterators::StringMap::iterator&, PyObject* seq)
{
    return morva::scriptiterators::makeMapIterator<from_key_oper<morva::scriptiterators::StringMap::value_type>>(
        current, seq);
}
inline SwigPyIterator* make_output_value_iterator(const morva::scriptiterators::StringMap::iterator& current,
                                                  const morva::scriptiterators::StringMap::iterator&,
                                                  const morva::scriptiterators::StringMap::iterator&, PyObject* seq)
{
    return morva::scriptiterators::makeMapIterator<from_value_oper<morva::scriptiterators::StringMap::value_type>>(
        current, seq);
}
} // namespace swig
%}
%fragment("MorvaMapIterators");

// Slice objects: a bound that is neither None nor an int is refused with TypeError, one beyond the
// platform's index range with OverflowError, before any element is touched (SWIG's slice functions
// ignore what the interpreter's routine reports, and would go on with whatever bounds it left).
%fragment("MorvaSliceIndices", "header") %{
namespace {

Py_ssize_t morvaSliceBound(PyObject* bound)
{
    if (!PyLong_Check(bound)) {
        PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None");
        throw MorvaPythonErrorSet();
    }
    const Py_ssize_t value = PyLong_AsSsize_t(bound);
    if (value == -1 && PyErr_Occurred()) {
        PyErr_SetString(PyExc_OverflowError, "slice index does not fit the platform's index range");
        throw MorvaPythonErrorSet();
    }
    return value;
}

// The interpreter's slice resolution without clamping: a missing bound by the step's direction, a
// negative one counted from the end once.
int morvaSliceIndices(PyObject* slice, Py_ssize_t length, Py_ssize_t* start, Py_ssize_t* stop, Py_ssize_t* step)
{
    const auto* s = reinterpret_cast<PySliceObject*>(slice);
    *step = s->step == Py_None ? 1 : morvaSliceBound(s->step);
    if (s->start == Py_None) {
        *start = *step < 0 ? length - 1 : 0;
    } else {
        *start = morvaSliceBound(s->start);
        if (*start < 0)
            *start += length;
    }
    if (s->stop == Py_None) {
        *stop = *step < 0 ? -1 : length;
    } else {
        *stop = morvaSliceBound(s->stop);
        if (*stop < 0)
            *stop += length;
    }
    return 0;
}

} // namespace
#define PySlice_GetIndices morvaSliceIndices
%}
%fragment("MorvaSliceIndices");

// A slice whose start lies at or past the end selects nothing; SWIG's slice helpers would start it at
// the first element instead (so that deleting c[7:9] of five elements emptied the container). A
// container given as the elements of one of its own slices is copied first, as a Python list is.
%fragment("MorvaSlices", "header", fragment="SwigPySequence_Base") %{
namespace swig {
#define MORVA_SLICE_OVERLOADS(Sequence)                                                                        \
    inline Sequence* getslice(const Sequence* self, std::ptrdiff_t i, std::ptrdiff_t j, Py_ssize_t step)     \
    {                                                                                                        \
        if (step > 0 && i >= static_cast<std::ptrdiff_t>(self->size()))                                      \
            return new Sequence();                                                                           \
        return getslice<Sequence, std::ptrdiff_t>(self, i, j, step);                                         \
    }                                                                                                        \
    inline void delslice(Sequence* self, std::ptrdiff_t i, std::ptrdiff_t j, Py_ssize_t step)                \
    {                                                                                                        \
        if (step > 0 && i >= static_cast<std::ptrdiff_t>(self->size()))                                      \
            return;                                                                                          \
        delslice<Sequence, std::ptrdiff_t>(self, i, j, step);                                                \
    }                                                                                                        \
    inline void setslice(Sequence* self, std::ptrdiff_t i, std::ptrdiff_t j, Py_ssize_t step,                \
                         const Sequence& elements)                                                           \
    {                                                                                                        \
        if (&elements == self) {                                                                             \
            const Sequence copy(elements);                                                                   \
            setslice<Sequence, std::ptrdiff_t, Sequence>(self, i, j, step, copy);                            \
        } else {                                                                                             \
            setslice<Sequence, std::ptrdiff_t, Sequence>(self, i, j, step, elements);                        \
        }                                                                                                    \
    }
MORVA_SLICE_OVERLOADS(std::list<unsigned int>)
MORVA_SLICE_OVERLOADS(std::vector<double>)
#undef MORVA_SLICE_OVERLOADS
} // namespace swig
%}
%fragment("MorvaSlices");

// front, back, pop_back and pop_front read or free outside an empty container: refused as pop is.
%define MORVA_NONEMPTY(METHOD, MESSAGE)
%exception METHOD {
  if (arg1->empty()) {
    PyErr_SetString(PyExc_IndexError, MESSAGE);
    SWIG_fail;
  }
  try {
    $action
  } catch (...) {
    morvaSetPythonError();
    SWIG_fail;
  }
}
%enddef
MORVA_NONEMPTY(std::list<unsigned int>::front, "front of empty container")
MORVA_NONEMPTY(std::list<unsigned int>::back, "back of empty container")
MORVA_NONEMPTY(std::list<unsigned int>::pop_back, "pop_back from empty container")
MORVA_NONEMPTY(std::list<unsigned int>::pop_front, "pop_front from empty container")
MORVA_NONEMPTY(std::vector<double>::front, "front of empty container")
MORVA_NONEMPTY(std::vector<double>::back, "back of empty container")
MORVA_NONEMPTY(std::vector<double>::pop_back, "pop_back from empty container")

// Printed, a container shows its elements as a list (a map as a dictionary).
%extend std::list<unsigned int> {
%pythoncode %{
    def __str__(self):
        return str(list(self))
%}
}
%extend std::vector<double> {
%pythoncode %{
    def __str__(self):
        return str(list(self))
%}
}
%extend std::map<std::string, std::string> {
%pythoncode %{
    def __str__(self):
        return str(self.asdict())
%}
}

// Indices, slice bounds and counts cross as 32-bit values, so that 2**40 is refused on every platform.
%apply int { std::list< unsigned int >::difference_type, std::vector< double >::difference_type };
%apply unsigned int { std::list< unsigned int >::size_type, std::vector< double >::size_type };

// A destroyed container is forgotten by its iterators and by the Python objects that carried it.
%define MORVA_CONTAINER_DELETE(DESTRUCTOR)
%exception DESTRUCTOR {
  morva::scriptregistry::removeContainer(arg1);
  morvaForgetDeleted(swig_obj[0], arg1);
  $action
}
%enddef
MORVA_CONTAINER_DELETE(std::list<unsigned int>::~list)
MORVA_CONTAINER_DELETE(std::vector<double>::~vector)
MORVA_CONTAINER_DELETE(%arg(std::map<std::string, std::string>::~map))

%template(Listui) std::list<unsigned int>;
%template(vecDouble) std::vector<double>;
%template(mapStringString) std::map<std::string, std::string>;

// A dictionary (or a subclass) given as a map: its items() may fail or return no sequence, which SWIG's
// reader would read as a null object. Refused instead, as any other item that cannot be read.
%{
namespace swig {
template <>
struct traits_asptr<std::map<std::string, std::string>>
{
    using map_type = std::map<std::string, std::string>;
    static int asptr(PyObject* object, map_type** value)
    {
        if (PyDict_Check(object)) {
            SwigVar_PyObject items = PyObject_CallMethod(object, "items", nullptr);
            if (items)
                items = PySequence_Fast(items, ".items() didn't return a sequence!");
            if (!items) {
                PyErr_Clear();
                return SWIG_ERROR;
            }
            return traits_asptr_stdseq<map_type, std::pair<std::string, std::string>>::asptr(items, value);
        }
        map_type* map = nullptr;
        const int result = SWIG_ConvertPtr(object, reinterpret_cast<void**>(&map), swig::type_info<map_type>(), 0);
        if (SWIG_IsOK(result) && value)
            *value = map;
        return result;
    }
};
} // namespace swig
%}
