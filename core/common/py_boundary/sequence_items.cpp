#include "core/common/py_boundary/sequence_items.hpp"

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/casters.hpp"
#include "core/common/py_boundary/number_rule.hpp"

namespace py = pybind11;

namespace zuv {

py::object owned_items(py::handle source) {
    if (PyList_CheckExact(source.ptr())) {
        PyObject* items = PyList_AsTuple(source.ptr());
        if (items == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::object>(items);
    }
    return py::reinterpret_borrow<py::object>(source);
}

py::object items_of(py::handle source, bool convert) {
    if (is_masked_array(source) || !py::detail::object_is_convertible_to_std_vector(source)) {
        return py::object();
    }
    if (PyMemoryView_Check(source.ptr())) {
        return boundary::as_any_array(source);
    }
    if (py::isinstance<py::sequence>(source)) {
        return owned_items(source);
    }
    return convert ? py::tuple(py::reinterpret_borrow<py::iterable>(source)) : py::object();
}

}  // namespace zuv
