/*
 * Clears a pending TypeError or OverflowError as a refusal; any other pending Python error is
 * thrown on.
 */
#include "core/common/py_boundary/python_errors.hpp"

#include <pybind11/pybind11.h>

namespace zuv::boundary {

void refuse_or_rethrow() {
    if (PyErr_ExceptionMatches(PyExc_TypeError) != 0 || PyErr_ExceptionMatches(PyExc_OverflowError) != 0) {
        PyErr_Clear();
        return;
    }
    // error_already_set fetches the pending error, so the caller gets it as raised.
    throw pybind11::error_already_set();
}

}  // namespace zuv::boundary
