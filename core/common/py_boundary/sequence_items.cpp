#include "core/common/py_boundary/sequence_items.hpp"

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/casters.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/python_errors.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

py::tuple no_items() { return py::reinterpret_steal<py::tuple>(py::handle()); }

// A step of the snapshot failed, its error set. For a parameter, refused (null)
// or the caller's error thrown (refuse_or_rethrow); otherwise thrown as it is.
py::tuple failed_items(bool as_parameter) {
    if (!as_parameter) {
        throw py::error_already_set();
    }
    boundary::refuse_or_rethrow();
    return no_items();
}

py::tuple snapshot(py::handle source, bool as_parameter) {
    PyObject* object = source.ptr();
    if (PyTuple_CheckExact(object)) {
        return py::reinterpret_borrow<py::tuple>(source);
    }
    if (PyList_CheckExact(object)) {
        PyObject* items = PyList_AsTuple(object);
        if (items == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::tuple>(items);
    }
    const Py_ssize_t count = PySequence_Size(object);
    if (count < 0) {
        return failed_items(as_parameter);
    }
    // Gathered in a list that grows with what is read, not sized by the
    // length: a sequence may claim any length, and give fewer items.
    const py::list items;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_GetItem(object, i);
        if (item == nullptr) {
            return failed_items(as_parameter);
        }
        const int appended = PyList_Append(items.ptr(), item);
        Py_DECREF(item);
        if (appended != 0) {
            throw py::error_already_set();
        }
    }
    PyObject* tuple = PyList_AsTuple(items.ptr());
    if (tuple == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::tuple>(tuple);
}

}  // namespace

py::tuple owned_items(py::handle source) { return snapshot(source, false); }

py::tuple items_of(py::handle source, bool convert) {
    PyObject* object = source.ptr();
    if (boundary::is_plain_sequence(object)) {
        return snapshot(source, true);
    }
    if (is_masked_array(source) || !py::detail::object_is_convertible_to_std_vector(source)) {
        return no_items();
    }
    if (PyMemoryView_Check(object)) {
        const py::array shown = boundary::as_any_array(source);
        return shown && shown.ndim() != 0 ? snapshot(shown, true) : no_items();
    }
    if (boundary::numpy_api().PyArray_Check_(object) && py::reinterpret_borrow<py::array>(source).ndim() == 0) {
        return no_items();  // a number, not a sequence (whose length Python cannot take)
    }
    if (PySequence_Check(object) != 0) {
        return snapshot(source, true);
    }
    if (!convert) {
        return no_items();
    }
    // An iterable read as tuple(iterable) reads it, run to its end first so
    // that none of it is converted before all is read.
    PyObject* items = PySequence_Tuple(object);
    return items != nullptr ? py::reinterpret_steal<py::tuple>(items) : failed_items(true);
}

std::vector<TakenRow> take_rows(const py::tuple& rows, bool convert) {
    const Py_ssize_t count = PyTuple_GET_SIZE(rows.ptr());
    std::vector<TakenRow> taken(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const py::handle row = PyTuple_GET_ITEM(rows.ptr(), i);
        if (!reads_as_array(row)) {
            TakenRow& out = taken[static_cast<std::size_t>(i)];
            out.taken = true;
            out.items = items_of(row, convert);
        }
    }
    return taken;
}

std::vector<TakenCurve> take_curves(const py::tuple& curves, bool convert) {
    const Py_ssize_t count = PyTuple_GET_SIZE(curves.ptr());
    std::vector<TakenCurve> taken(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const py::handle curve = PyTuple_GET_ITEM(curves.ptr(), i);
        if (!reads_as_array(curve)) {
            TakenCurve& out = taken[static_cast<std::size_t>(i)];
            out.taken = true;
            const py::tuple rows = items_of(curve, convert);
            if (rows) {
                out.row_items = take_rows(rows, convert);
                out.rows = rows;
            }
        }
    }
    return taken;
}

}  // namespace zuv
