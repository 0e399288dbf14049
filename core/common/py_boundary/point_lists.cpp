#include "core/common/py_boundary/point_lists.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/held_memory.hpp"
#include "core/common/py_boundary/named_refusals.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/numpy_results.hpp"
#include "core/common/py_boundary/refusals.hpp"
#include "core/common/py_boundary/sequence_items.hpp"
#include "core/common/py_boundary/value_lists.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

using namespace boundary;

// Inlined into the point-list loop: the registration units build at -O1, which
// would call it once per point, a tenth of the time of a long list's reading.
[[gnu::always_inline]] inline bool read_point(PyObject* item, Vec3& point, bool convert) {
    if (!is_plain_sequence(item) || Py_SIZE(item) != 3) {
        return false;
    }
    PyObject** coordinates = PySequence_Fast_ITEMS(item);
    return read_plain_number(coordinates[0], point[0], convert) &&
           read_plain_number(coordinates[1], point[1], convert) && read_plain_number(coordinates[2], point[2], convert);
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

bool read_polyline_directly(py::handle source, Polyline& points, bool convert) {
    PyObject* object = source.ptr();
    if (is_plain_sequence(object)) {
        PyObject** items = PySequence_Fast_ITEMS(object);
        points.resize(static_cast<std::size_t>(Py_SIZE(object)));
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!read_point(items[i], points[i], convert)) {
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
    const HeldMemory held = require_held(source.ptr());
    copy_rows(array, points);
    return true;
}

namespace {

// The reading of an array-like (reads_as_array) as the point-list casters
// read it: true with `points` filled; false (refused, `why` saying why) for
// real numbers in another shape and for anything but real numbers; nullopt
// for other objects, and for object arrays of another shape, whose items are
// read as rows.
std::optional<bool> read_polyline_array(py::handle source, Polyline& points, Refusal* why) {
    PyObject* object = source.ptr();
    if (!reads_as_array(source)) {
        return std::nullopt;
    }
    const auto refused = [why](Refusal refusal) {
        if (why != nullptr) {
            *why = std::move(refusal);
        }
        return false;
    };
    if (is_masked_array(source)) {
        return refused(Refusal{describe_found(source), {}});
    }
    // Any other array-like is read as the array it shows, as an array
    // parameter reads it: its rows may not read as points (Python does not
    // index a multi-dimensional memoryview, a row of numpy.matrix is a
    // matrix, an object with __array__ need be no sequence at all).
    const bool exact = is_exact_ndarray(object);
    const py::array array = exact ? py::reinterpret_borrow<py::array>(source) : as_any_array(source);
    if (!array) {
        return PyMemoryView_Check(object) ? std::optional<bool>(refused(Refusal{describe_found(source), {}}))
                                          : std::nullopt;
    }
    if (array.ndim() != 2 || array.shape(1) != 3) {
        const char kind = array.dtype().kind();
        if (kind == 'O' && !PyMemoryView_Check(object)) {
            return std::nullopt;
        }
        return refused(is_real_kind(kind) ? Refusal{shape_found(array), {}, true} : Refusal{describe_found(array), {}});
    }
    const ArrayArgument argument = ArrayArgument::take(array, py::dtype::of<double>(), why);
    if (!argument) {
        return false;
    }
    copy_rows(argument.checked(), points);
    return true;
}

// Numbers of a refused point list in the shape they lie in, found without
// running Python code: rows of plain lists and tuples, exact ndarrays of real
// numbers, floats, ints and NumPy's scalars. It gives the whole's shape
// ("shape (400, 2)") or "rows of different lengths", or the first item that
// is no number; nothing where a reading would run the caller's code (an
// object of the caller's type, an object array), or find points after all.
class PlainNumbers {
public:
    std::optional<Refusal> scan(PyObject* items) {
        if (!visit(items, 0) || found_) {
            return found_;
        }
        if (shape_.size() == 2 && shape_[1] == 3) {
            return std::nullopt;
        }
        return Refusal{shape_found(shape_), {}, true};
    }

private:
    static constexpr std::size_t kDeepest = 64;

    // False: gave up. True: went on, or stopped at what it found.
    bool visit(PyObject* node, std::size_t depth) {
        if (depth > kDeepest) {
            return false;
        }
        if (PyFloat_CheckExact(node) || PyBool_Check(node)) {
            return leaf(depth);
        }
        if (PyLong_CheckExact(node)) {
            double value = 0.0;
            return read_number(node, value) ? leaf(depth) : not_a_number(node);
        }
        if (node == Py_None || PyUnicode_Check(node) || PyBytes_Check(node) || PyComplex_Check(node) ||
            PyDict_Check(node)) {
            return not_a_number(node);
        }
        if (is_numpy_scalar(node)) {
            return is_complex_number(node) ? not_a_number(node) : leaf(depth);
        }
        if (PyList_CheckExact(node) || PyTuple_CheckExact(node)) {
            const Py_ssize_t count = Py_SIZE(node);
            if (!axis(depth, count)) {
                return true;
            }
            PyObject** items = PySequence_Fast_ITEMS(node);
            path_.push_back(0);
            for (Py_ssize_t i = 0; i < count && !found_; ++i) {
                path_.back() = static_cast<std::size_t>(i);
                if (!visit(items[i], depth + 1)) {
                    return false;
                }
            }
            path_.pop_back();
            return true;
        }
        if (is_exact_ndarray(node)) {
            const auto array = py::reinterpret_borrow<py::array>(node);
            const char kind = array.dtype().kind();
            if (kind == 'O') {
                return false;
            }
            if (!is_real_kind(kind)) {
                return not_a_number(node);
            }
            for (py::ssize_t d = 0; d < array.ndim(); ++d) {
                if (!axis(depth + static_cast<std::size_t>(d), array.shape(d))) {
                    return true;
                }
            }
            return leaf(depth + static_cast<std::size_t>(array.ndim()));
        }
        return false;
    }

    bool not_a_number(PyObject* node) {
        found_ = Refusal{describe_found(node), path_};
        return true;
    }

    void ragged() { found_ = Refusal{"rows of different lengths", {}, true}; }

    // As NestedReader lays numbers out: the first sequence at a depth fixes
    // its axis, and all numbers lie at one depth below every axis.
    bool axis(std::size_t depth, py::ssize_t count) {
        const bool fits = !(leaf_depth_ && depth >= *leaf_depth_) &&
                          (depth < shape_.size() ? shape_[depth] == count : depth == shape_.size());
        if (!fits) {
            ragged();
            return false;
        }
        if (depth == shape_.size()) {
            shape_.push_back(count);
        }
        return true;
    }

    bool leaf(std::size_t depth) {
        if (leaf_depth_ ? depth != *leaf_depth_ : depth != shape_.size()) {
            ragged();
        }
        leaf_depth_ = depth;
        return true;
    }

    std::vector<py::ssize_t> shape_;
    std::optional<std::size_t> leaf_depth_;
    std::vector<std::size_t> path_;
    std::optional<Refusal> found_;
};

}  // namespace

bool read_point_directly(py::handle source, Vec3& point, bool convert) {
    return read_point(source.ptr(), point, convert);
}

namespace {

// The rows of a point list (a snapshot), each row's items taken beforehand
// (`taken`, take_rows), read row by row.
bool read_taken_rows(const py::tuple& rows, const std::vector<TakenRow>& taken, bool convert, Polyline& points,
                     Refusal* why) {
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(rows.ptr()));
    points.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The snapshot owns the row while it is read.
        const py::handle row = PyTuple_GET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i));
        Refusal in_row;
        if (read_fixed_vector(row, convert, points[i], &in_row, &taken[i])) {
            continue;
        }
        if (why != nullptr) {
            // A row of another length: the shape of the whole says more.
            std::optional<Refusal> whole;
            if (in_row.where.empty()) {
                whole = PlainNumbers().scan(rows.ptr());
            }
            if (whole) {
                *why = std::move(*whole);
            } else {
                *why = in_row.what.empty() ? Refusal{describe_found(row), {}} : std::move(in_row);
                why->in_item(i);
            }
        }
        return false;
    }
    return true;
}

}  // namespace

bool read_points(py::handle source, bool convert, Polyline& points, Refusal* why, const TakenCurve* taken) {
    if (taken != nullptr && taken->taken) {
        return taken->rows && read_taken_rows(py::reinterpret_borrow<py::tuple>(taken->rows), taken->row_items,
                                              convert, points, why);
    }
    if (read_polyline_directly(source, points, convert)) {
        return true;
    }
    if (const std::optional<bool> array = read_polyline_array(source, points, why)) {
        return *array;
    }
    // Any other sequence, read once: its rows, and each row's items, are
    // taken before any number is converted.
    const py::tuple rows = items_of(source, convert);
    if (!rows) {
        if (why != nullptr && numpy_api().PyArray_Check_(source.ptr())) {
            *why = Refusal{describe_found(source), {}};  // an object array of no rows
        }
        return false;
    }
    return read_taken_rows(rows, take_rows(rows, convert), convert, points, why);
}

PointArgument PointArgument::read(py::handle source) {
    PointArgument argument;
    try {
        Refusal why;
        if (!read_points(source, true, argument.points_, &why)) {
            argument.refused_ = std::move(why);
        }
    } catch (const py::error_already_set&) {
        throw;  // the caller's own error (a KeyboardInterrupt in a __float__), or a MemoryError
    } catch (...) {
        argument.error_ = std::current_exception();
    }
    return argument;
}

const Polyline& PointArgument::points(const std::string& label, const std::string& shape_message) const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    if (refused_ && refused_->shape) {
        throw std::invalid_argument(shape_message.empty() ? points_shape_message(label, refused_->what)
                                                          : shape_message + ", got " + refused_->what);
    }
    if (refused_) {
        throw py::type_error(
            within_refusal_length(label + ": expected an (N, 3) array or a list of [x, y, z] points of real numbers, got " +
                                  found_where(*refused_, Rows::Points)));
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
    Refusal why;
    const ArrayArgument taken = ArrayArgument::take(points, py::dtype::of<double>(), &why);
    if (!taken) {
        if (why.what.empty()) {
            why = Refusal{describe_found(points), {}};
        }
        throw ArgumentRefused(argument, "an (N, 3) array of real numbers", why);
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
