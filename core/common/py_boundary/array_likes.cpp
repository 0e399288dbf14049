#include "core/common/py_boundary/array_likes.hpp"

#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/python_errors.hpp"

namespace py = pybind11;

namespace zuv {

namespace boundary {

namespace {

// Whether `type` has the attribute `name`. Only an AttributeError says it has
// not: any other error was raised by a metaclass's __getattr__ or
// __getattribute__, the caller's own code, and goes to the caller as raised
// (as NumPy's own lookups of these protocols let it).
bool type_has(PyObject* type, const char* name) {
    PyObject* found = PyObject_GetAttrString(type, name);
    if (found != nullptr) {
        Py_DECREF(found);
        return true;
    }
    if (PyErr_ExceptionMatches(PyExc_AttributeError) == 0) {
        throw py::error_already_set();
    }
    PyErr_Clear();
    return false;
}

}  // namespace

bool is_array_like(PyObject* object) {
    // Python's own numbers and containers have none of the three attributes,
    // and looking one up that is missing costs an exception (about a
    // microsecond for the three): NumPy skips them too.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object) || PyFloat_CheckExact(object) ||
        PyLong_CheckExact(object) || PyBool_Check(object) || PyDict_CheckExact(object) || object == Py_None ||
        PyUnicode_Check(object) || PyBytes_Check(object)) {
        return false;
    }
    if (PyMemoryView_Check(object) || PyObject_CheckBuffer(object)) {
        return true;
    }
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    return type_has(type, "__array__") || type_has(type, "__array_interface__") || type_has(type, "__array_struct__");
}

py::array as_any_array(py::handle source) {
    PyObject* converted = numpy_api().PyArray_FromAny_(source.ptr(), nullptr, 0, 0, 0, nullptr);
    if (converted == nullptr) {
        refuse_or_rethrow();
    }
    return py::reinterpret_steal<py::array>(converted);
}

}  // namespace boundary

bool reads_as_array(py::handle source) {
    return boundary::numpy_api().PyArray_Check_(source.ptr()) || boundary::is_array_like(source.ptr());
}

}  // namespace zuv
