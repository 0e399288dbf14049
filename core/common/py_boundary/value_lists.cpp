/*
 * Reads Python arguments as lists of floats and as fixed-size vectors of double or int32.
 * read_values tries the fast reading of an exact list or tuple first, then the array route for
 * array-likes, then a snapshot of the items read one by one by the number rule. A row taken
 * beforehand skips these routes and is read from its own snapshot. read_vector_array_of is the
 * array route for fixed vectors and refuses, as a shape, any array that is not one-dimensional of
 * exactly the wanted length.
 */
#include "core/common/py_boundary/value_lists.hpp"

#include <algorithm>

#include <pybind11/numpy.h>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/array_likes.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

// A snapshot's items, each a real number by the number rule.
bool read_items(const py::tuple& items, bool convert, std::vector<double>& values, Refusal* why);

// Shared by both read_vector_array overloads. NotAnArray lets read_fixed_vector fall through to
// reading items, while Refused ends the reading, with `why` set by take or here.
template <class Element>
ArrayReading read_vector_array_of(py::handle source, std::span<Element> values, Refusal* why) {
    if (!reads_as_array(source)) {
        return ArrayReading::NotAnArray;
    }
    const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<Element>(), why);
    if (!argument) {
        return ArrayReading::Refused;
    }
    const py::array& array = argument.checked();
    // A 3-vector given an array of shape (2, 3), or one of four entries, is refused here with
    // shape = true and an empty index path.
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != values.size()) {
        if (why != nullptr) {
            *why = Refusal{shape_found(array), {}, true};
        }
        return ArrayReading::Refused;
    }
    // The data is read as Element, the same dtype that take was asked for.
    std::copy_n(static_cast<const Element*>(array.data()), values.size(), values.begin());
    return ArrayReading::Read;
}

}  // namespace

bool read_values_directly(py::handle source, std::vector<double>& values, bool convert) {
    PyObject* object = source.ptr();
    if (!boundary::is_plain_sequence(object)) {
        return false;
    }
    // PySequence_Fast_ITEMS is valid only for an exact list or tuple, which the check above
    // ensures. read_plain_number runs no Python code, so the item storage cannot change during the
    // loop.
    PyObject** items = PySequence_Fast_ITEMS(object);
    values.resize(static_cast<std::size_t>(Py_SIZE(object)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!boundary::read_plain_number(items[i], values[i], convert)) {
            return false;
        }
    }
    return true;
}

bool read_values(py::handle source, bool convert, std::vector<double>& values, Refusal* why, const TakenRow* taken) {
    // A taken row whose items are null held none, so it is refused without setting `why`.
    if (taken != nullptr && taken->taken) {
        if (!taken->items) {
            return false;
        }
        const auto items = py::reinterpret_borrow<py::tuple>(taken->items);
        // The snapshot is an exact tuple, so the fast reading is tried on it before the number
        // rule.
        return read_values_directly(items, values, convert) || read_items(items, convert, values, why);
    }
    if (read_values_directly(source, values, convert)) {
        return true;
    }
    if (reads_as_array(source)) {
        // One value per entry of a one-dimensional array, read by its element
        // type; other arrays hold no numbers at the first level.
        const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<double>(), why);
        if (!argument) {
            return false;
        }
        const py::array& array = argument.checked();
        if (array.ndim() != 1) {
            if (why != nullptr) {
                *why = Refusal{shape_found(array), {}, true};
            }
            return false;
        }
        const auto* first = static_cast<const double*>(array.data());
        // For a one-dimensional array, size() equals shape(0).
        values.assign(first, first + array.size());
        return true;
    }
    const py::tuple items = items_of(source, convert);
    // A null snapshot is refused with `why` left as it was.
    return items && read_items(items, convert, values, why);
}

namespace {

// `values` is cleared first; on a refusal it keeps the numbers read before the failing item, whose
// index and description go into `why`.
bool read_items(const py::tuple& items, bool convert, std::vector<double>& values, Refusal* why) {
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr()));
    values.clear();
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The snapshot owns the item while it is read.
        const py::handle item = PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i));
        double number = 0.0;
        if (!read_real(item, number, convert)) {
            if (why != nullptr) {
                *why = Refusal{describe_found(item), {i}};
            }
            return false;
        }
        values.push_back(number);
    }
    return true;
}

}  // namespace

ArrayReading read_vector_array(py::handle source, std::span<double> values, Refusal* why) {
    return read_vector_array_of(source, values, why);
}

ArrayReading read_vector_array(py::handle source, std::span<std::int32_t> values, Refusal* why) {
    return read_vector_array_of(source, values, why);
}

}  // namespace zuv
