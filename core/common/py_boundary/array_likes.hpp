// Which arguments NumPy reads as arrays rather than as sequences, and NumPy's
// reading of them.
#ifndef ZUV_COMMON_PY_BOUNDARY_ARRAY_LIKES_HPP
#define ZUV_COMMON_PY_BOUNDARY_ARRAY_LIKES_HPP

#include <pybind11/numpy.h>

namespace zuv {

// Whether NumPy reads `source` as an array rather than as a sequence: an
// ndarray, a memoryview or another buffer, an object with an __array__ method
// or an array interface. Such arguments are read by the array route
// (ArrayArgument), whatever their parameter.
bool reads_as_array(pybind11::handle source);

}  // namespace zuv

namespace zuv::boundary {

// Objects NumPy reads as arrays without reading them as sequences: buffers
// (but text, which NumPy reads as a text scalar), memoryviews, and objects
// with an __array__ method or an array interface. An error other than an
// AttributeError raised while the type is asked for them (by its metaclass)
// is thrown as it was raised.
bool is_array_like(PyObject* object);

// NumPy's reading of an array-like object (a memoryview, a buffer, an
// __array__ method, an array interface) as the array it shows, with the
// element type it finds; null where NumPy finds no array (the error cleared,
// or thrown: python_errors.hpp). Used for objects that are no sequences: NumPy reads the items of a
// sequence after it has run their Python code (a __len__, an __array__), too
// late for them to be checked (see nested_reader.hpp).
pybind11::array as_any_array(pybind11::handle source);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_ARRAY_LIKES_HPP
