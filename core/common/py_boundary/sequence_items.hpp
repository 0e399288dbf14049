// The items of a sequence argument, as the parameters that read it item by
// item read them.
#ifndef ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP
#define ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP

#include <pybind11/pybind11.h>

namespace zuv {

// A list as the tuple of its items, which holds them while they are
// converted one by one: a conversion may run Python code (a __float__) that
// changes the list, and a list read as it is then would lose items or, read
// through pybind11's list iterator (a pointer into the list's item storage),
// read freed memory. Anything else as it is.
pybind11::object owned_items(pybind11::handle source);

// What the sequence parameters read an argument as, item by item: a list as
// the tuple of its items (see owned_items), a memoryview as the array it shows
// (Python does not index a multi-dimensional one), in `convert` mode another
// iterable as the tuple of its items (a generator, a set), any other sequence
// as it is. Null for what they refuse, and for masked arrays.
pybind11::object items_of(pybind11::handle source, bool convert);

}  // namespace zuv

namespace zuv::boundary {

// Exact list and tuple types only: a subclass may redefine iteration, which
// the generic conversion would honour.
inline bool is_plain_sequence(PyObject* object) { return PyList_CheckExact(object) || PyTuple_CheckExact(object); }

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_SEQUENCE_ITEMS_HPP
