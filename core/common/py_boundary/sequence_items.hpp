// The items of a sequence argument: read once, before any of them is
// converted.
//
// Converting an item may run Python code (a __float__, an __index__, an
// __array__) that changes the sequence. Read as it is then, a list would lose
// items or mix old and new ones (through pybind11's list iterator, a pointer
// into the list's item storage, it would read freed memory), and a sequence
// asked its length again could answer otherwise, or raise. So every sequence
// parameter reads its argument as one snapshot: the length asked once, the
// items taken in order, all before the first is converted. A list subclass is
// read so too, whatever its own methods do.
#ifndef ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP
#define ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP

#include <vector>

#include <pybind11/pybind11.h>

namespace zuv {

// The items of any sequence as a tuple that holds them: a tuple itself, a
// list's items as they are now, another sequence's items 0 .. len − 1, its
// length asked once. A failure to read them is thrown as it was raised.
pybind11::tuple owned_items(pybind11::handle source);

// What the sequence parameters read an argument as, item by item: a tuple of
// its items (owned_items), a memoryview's as those of the array it shows
// (Python does not index a multi-dimensional one), in `convert` mode another
// iterable's as tuple(iterable) gives them (a generator, a set). Null for what
// they refuse: text and bytes, masked arrays, a zero-dimensional array, and
// anything else that holds no items; an error the caller's code raised while
// they are read is thrown as it was (python_errors.hpp).
pybind11::tuple items_of(pybind11::handle source, bool convert);

// A row of a sequence argument as the row readers take it: taken, with every
// other row of the argument, before the first number of any is converted (a
// number's __float__ may rewrite a later row in place). A row read as an
// array (reads_as_array) is not taken: it is read, and its memory checked,
// when its turn comes.
struct TakenRow {
    bool taken = false;
    // The row's items (items_of), null when it holds none.
    pybind11::object items;
};

// The rows of `rows` (a snapshot), each taken as above.
std::vector<TakenRow> take_rows(const pybind11::tuple& rows, bool convert);

// A curve of a list of curves taken whole: its rows and each row's items.
struct TakenCurve {
    bool taken = false;
    // The curve's rows (items_of), null when it holds none.
    pybind11::object rows;
    std::vector<TakenRow> row_items;
};

// The curves of `curves` (a snapshot), each taken as above.
std::vector<TakenCurve> take_curves(const pybind11::tuple& curves, bool convert);

}  // namespace zuv

namespace zuv::boundary {

// Exact list and tuple types only: a subclass may redefine its methods, so it
// is read by the snapshot (owned_items), never by its item storage.
inline bool is_plain_sequence(PyObject* object) { return PyList_CheckExact(object) || PyTuple_CheckExact(object); }

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP
