#include "core/common/py_boundary/python_errors.hpp"

#include <pybind11/pybind11.h>

namespace zuv::boundary {

void pass_on_memory_error() {
    if (PyErr_ExceptionMatches(PyExc_MemoryError) != 0) {
        throw pybind11::error_already_set();
    }
    PyErr_Clear();
}

}  // namespace zuv::boundary
