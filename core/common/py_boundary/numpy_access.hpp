// NumPy's C API as the boundary's units use it: pybind11's table of NumPy's
// functions, the fields of an array object, and a private copy. None of these
// runs Python code, except where a cast of object elements would.
#ifndef ZUV_COMMON_PY_BOUNDARY_NUMPY_ACCESS_HPP
#define ZUV_COMMON_PY_BOUNDARY_NUMPY_ACCESS_HPP

#include <pybind11/numpy.h>

namespace zuv::boundary {

// NPY_ARRAY_ENSURECOPY and NPY_OBJECT, which pybind11's table of NumPy's
// constants leaves out.
inline constexpr int kEnsureCopy = 0x0020;
inline constexpr int kObjectType = 17;

inline const pybind11::detail::npy_api& numpy_api() { return pybind11::detail::npy_api::get(); }

// A null array (pybind11's default array is an empty one, not null).
inline pybind11::array no_array() { return pybind11::reinterpret_steal<pybind11::array>(pybind11::handle()); }

inline bool is_exact_ndarray(PyObject* object) { return Py_TYPE(object) == numpy_api().PyArray_Type_; }

inline bool has_flags(const pybind11::array& array, int flags) {
    return (pybind11::detail::array_proxy(array.ptr())->flags & flags) == flags;
}

inline bool owns_data(PyObject* array) {
    return (pybind11::detail::array_proxy(array)->flags & pybind11::detail::npy_api::NPY_ARRAY_OWNDATA_) != 0;
}

inline pybind11::ssize_t byte_count(PyObject* array) {
    return pybind11::reinterpret_borrow<pybind11::array>(array).nbytes();
}

// A view of `array`'s memory, layout and element type as a plain ndarray
// (whatever subclass `array` is), made without running Python code.
pybind11::array plain_view(const pybind11::array& array);

// `array` converted to `target` in a new C-contiguous, aligned array; null,
// where NumPy cannot cast (the error cleared, or thrown: python_errors.hpp).
pybind11::array private_copy(const pybind11::array& array, PyObject* target);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_NUMPY_ACCESS_HPP
