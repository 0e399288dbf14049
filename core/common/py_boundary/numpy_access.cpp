/*
 * Builds plain ndarray views and private converted copies of arrays through the NumPy C functions
 * in pybind11's table, without going through the array's own Python methods.
 */
#include "core/common/py_boundary/numpy_access.hpp"

#include "core/common/py_boundary/python_errors.hpp"

namespace py = pybind11;

namespace zuv::boundary {

py::array plain_view(const py::array& array) {
    const auto& api = numpy_api();
    // A null descriptor keeps the element type, and the plain ndarray type drops any subclass, so
    // no subclass hook such as __array_finalize__ runs.
    PyObject* view = api.PyArray_View_(array.ptr(), nullptr, reinterpret_cast<PyObject*>(api.PyArray_Type_));
    if (view == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::array>(view);
}

py::array private_copy(const py::array& array, PyObject* target) {
    const auto& api = numpy_api();
    Py_INCREF(target);  // PyArray_FromAny steals it
    // kEnsureCopy makes a new array even when `array` already matches `target`, so the result
    // never shares memory with the caller's array; FORCECAST allows casts that lose values.
    PyObject* copy = api.PyArray_FromAny_(array.ptr(), target, 0, 0,
                                          py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                              py::detail::npy_api::NPY_ARRAY_ALIGNED_ |
                                              py::detail::npy_api::NPY_ARRAY_FORCECAST_ |
                                              py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | kEnsureCopy,
                                          nullptr);
    if (copy == nullptr) {
        // If refuse_or_rethrow returns rather than throws, `copy` is still null and the function
        // returns a null array.
        refuse_or_rethrow();
    }
    return py::reinterpret_steal<py::array>(copy);
}

}  // namespace zuv::boundary
