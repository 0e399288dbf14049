#include "core/common/py_boundary/value_lists.hpp"

#include <algorithm>

#include <pybind11/numpy.h>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/array_likes.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

template <class Element>
ArrayReading read_vector_array_of(py::handle source, std::span<Element> values) {
    if (!reads_as_array(source)) {
        return ArrayReading::NotAnArray;
    }
    const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<Element>());
    if (!argument) {
        return ArrayReading::Refused;
    }
    const py::array& array = argument.checked();
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != values.size()) {
        return ArrayReading::Refused;
    }
    std::copy_n(static_cast<const Element*>(array.data()), values.size(), values.begin());
    return ArrayReading::Read;
}

}  // namespace

bool read_values_directly(py::handle source, std::vector<double>& values) {
    PyObject* object = source.ptr();
    if (!boundary::is_plain_sequence(object)) {
        return false;
    }
    PyObject** items = PySequence_Fast_ITEMS(object);
    values.resize(static_cast<std::size_t>(Py_SIZE(object)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!boundary::read_number(items[i], values[i])) {
            return false;
        }
    }
    return true;
}

ArrayReading read_vector_array(py::handle source, std::span<double> values) {
    return read_vector_array_of(source, values);
}

ArrayReading read_vector_array(py::handle source, std::span<std::int32_t> values) {
    return read_vector_array_of(source, values);
}

}  // namespace zuv
