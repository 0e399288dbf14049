#include "core/common/py_boundary/point_lists.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/casters.hpp"
#include "core/common/py_boundary/held_memory.hpp"
#include "core/common/py_boundary/nested_reader.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/numpy_results.hpp"
#include "core/common/py_boundary/sequence_items.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

using namespace boundary;

// Inlined into the point-list loop: the registration units build at -O1, which
// would call it once per point, a tenth of the time of a long list's reading.
[[gnu::always_inline]] inline bool read_point(PyObject* item, Vec3& point) {
    if (!is_plain_sequence(item) || Py_SIZE(item) != 3) {
        return false;
    }
    PyObject** coordinates = PySequence_Fast_ITEMS(item);
    return read_number(coordinates[0], point[0]) && read_number(coordinates[1], point[1]) &&
           read_number(coordinates[2], point[2]);
}

// Rows of three adjacent, aligned doubles are laid out as Vec3 (no padding).
static_assert(sizeof(Vec3) == 3 * sizeof(double));

void copy_rows(const py::array& array, Polyline& points) {
    const auto rows = static_cast<std::size_t>(array.shape(0));
    const auto* base = static_cast<const char*>(array.data());
    const py::ssize_t row_stride = array.strides(0), column_stride = array.strides(1);
    if (row_stride == static_cast<py::ssize_t>(sizeof(Vec3)) && column_stride == sizeof(double)) {
        if (reinterpret_cast<std::uintptr_t>(base) % alignof(Vec3) == 0) {
            // One pass: resizing first would write every row twice.
            const auto* first = reinterpret_cast<const Vec3*>(base);
            points.assign(first, first + rows);
        } else if (rows != 0) {
            points.resize(rows);
            std::memcpy(points.data(), base, rows * sizeof(Vec3));
        } else {
            points.clear();
        }
        return;
    }
    points.resize(rows);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char* row = base + static_cast<py::ssize_t>(i) * row_stride;
        for (std::size_t c = 0; c < 3; ++c) {
            // memcpy: a strided view need not be aligned for double.
            std::memcpy(&points[i][c], row + static_cast<py::ssize_t>(c) * column_stride, sizeof(double));
        }
    }
}

bool holds_points(const DoubleArray& points) { return points.ndim() == 2 && points.shape(1) == 3; }

}  // namespace

bool read_polyline_directly(py::handle source, Polyline& points) {
    PyObject* object = source.ptr();
    if (is_plain_sequence(object)) {
        PyObject** items = PySequence_Fast_ITEMS(object);
        points.resize(static_cast<std::size_t>(Py_SIZE(object)));
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!read_point(items[i], points[i])) {
                return false;
            }
        }
        return true;
    }
    // Exactly numpy.ndarray: a subclass (a masked array, a matrix) is
    // read_polyline_array's to take or refuse.
    if (!is_exact_ndarray(object) || !py::array_t<double>::check_(source)) {
        return false;
    }
    const auto array = py::reinterpret_borrow<py::array>(source);
    if (array.ndim() != 2 || array.shape(1) != 3) {
        return false;
    }
    require_held(source.ptr());
    copy_rows(array, points);
    return true;
}

std::optional<bool> read_polyline_array(py::handle source, Polyline& points) {
    PyObject* object = source.ptr();
    if (!reads_as_array(source) || is_masked_array(source)) {
        return std::nullopt;
    }
    // Any other array-like is read as the array it shows, as an array
    // parameter reads it: its rows may not read as points (Python does not
    // index a multi-dimensional memoryview, a row of numpy.matrix is a
    // matrix, an object with __array__ need be no sequence at all).
    const bool exact = is_exact_ndarray(object);
    const py::array array = exact ? py::reinterpret_borrow<py::array>(source) : as_any_array(source);
    if (!array || array.ndim() != 2 || array.shape(1) != 3) {
        return PyMemoryView_Check(object) ? std::optional<bool>(false) : std::nullopt;
    }
    const ArrayArgument argument = ArrayArgument::take(array, py::dtype::of<double>());
    if (!argument) {
        return false;
    }
    copy_rows(argument.checked(), points);
    return true;
}

bool read_point_directly(py::handle source, Vec3& point) { return read_point(source.ptr(), point); }

std::optional<std::string> shape_of_numbers(py::handle source) {
    py::array numbers = no_array();
    bool ragged = false;
    if (reads_as_array(source)) {
        const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<double>());
        if (argument) {
            numbers = argument.checked();
        }
    } else {
        numbers = read_nested(source, py::dtype::of<double>(), &ragged);
    }
    if (ragged) {
        return "rows of different lengths";
    }
    // Numbers laid out as points were refused for what they are, not for
    // their shape.
    if (!numbers || (numbers.ndim() == 2 && numbers.shape(1) == 3)) {
        return std::nullopt;
    }
    return "shape " + shape_text(numbers);
}

bool read_points(py::handle source, bool convert, Polyline& points) {
    if (read_polyline_directly(source, points)) {
        return true;
    }
    if (const std::optional<bool> array = read_polyline_array(source, points)) {
        return *array;
    }
    // pybind11's sequence conversion, each point by the point caster.
    const py::object items = items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto rows = py::reinterpret_borrow<py::sequence>(items);
    points.clear();
    points.reserve(rows.size());
    py::detail::make_caster<Vec3> point;
    for (const auto& row : rows) {  // the accessor owns the row while it is read
        if (!point.load(row, convert)) {
            return false;
        }
        points.push_back(py::detail::cast_op<const Vec3&>(point));
    }
    return true;
}

PointArgument PointArgument::read(py::handle source) {
    PointArgument argument;
    try {
        if (!read_points(source, true, argument.points_)) {
            argument.received_ = shape_of_numbers(source);
            argument.refused_ = !argument.received_;
        }
    } catch (...) {
        argument.error_ = std::current_exception();
    }
    return argument;
}

const Polyline& PointArgument::points(const std::string& label, const std::string& shape_message) const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    if (refused_) {
        throw py::type_error(label + ": expected an (N, 3) array or a list of [x, y, z] points of real numbers");
    }
    if (received_) {
        throw std::invalid_argument(shape_message.empty() ? points_shape_message(label, *received_)
                                                          : shape_message + ", got " + *received_);
    }
    return points_;
}

std::string points_shape_message(const std::string& label, const std::string& received) {
    return label + ": expected points of shape (N, 3), got " + received;
}

Polyline to_vec3_list(const DoubleArray& points, const std::string& message, const std::string& argument) {
    if (!holds_points(points)) {
        throw std::invalid_argument(message + ": " + argument + " has shape " + shape_text(points));
    }
    return to_vec3_list(points, message);
}

Polyline to_vec3_list(const DoubleArray& points, const std::string& message) {
    if (!holds_points(points)) {
        throw std::invalid_argument(message);
    }
    Polyline out(static_cast<std::size_t>(points.shape(0)));
    // C-contiguous float64 rows have exactly the layout of std::array<double, 3>.
    if (!out.empty()) {
        std::memcpy(out.data(), points.data(), out.size() * sizeof(Vec3));
    }
    return out;
}

Polyline to_vec3_list(const py::handle& points, const std::string& message, const std::string& argument) {
    const ArrayArgument taken = ArrayArgument::take(points, py::dtype::of<double>());
    if (!taken) {
        throw py::type_error(message + " of real numbers");
    }
    return to_vec3_list(py::reinterpret_borrow<DoubleArray>(taken.checked()), message, argument);
}

PolylineSet to_polyline_set(const py::list& curves, const std::string& message, const std::string& argument) {
    // The curves the list holds now.
    const py::tuple snapshot = owned_items(curves);
    PolylineSet out;
    out.reserve(snapshot.size());
    for (const py::handle curve : snapshot) {
        out.push_back(to_vec3_list(curve, message, argument + "[" + std::to_string(out.size()) + "]"));
    }
    return out;
}

}  // namespace zuv
