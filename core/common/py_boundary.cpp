#include "core/common/py_boundary.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/common/blocking_call.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

// A float or an int read as pybind11's conversion to double reads it (an int
// through int.__float__, which is PyLong_AsDouble); false for other types and
// for ints beyond the double range, which that conversion refuses as well.
bool read_number(PyObject* item, double& out) {
    if (PyFloat_CheckExact(item)) {
        out = PyFloat_AS_DOUBLE(item);
        return true;
    }
    if (PyLong_CheckExact(item)) {
        out = PyLong_AsDouble(item);
        if (out == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

// Exact list and tuple types only: a subclass may redefine iteration, which
// the generic conversion would honour.
bool is_plain_sequence(PyObject* object) { return PyList_CheckExact(object) || PyTuple_CheckExact(object); }

bool read_point(PyObject* item, Vec3& point) {
    if (!is_plain_sequence(item) || Py_SIZE(item) != 3) {
        return false;
    }
    PyObject** coordinates = PySequence_Fast_ITEMS(item);
    return read_number(coordinates[0], point[0]) && read_number(coordinates[1], point[1]) &&
           read_number(coordinates[2], point[2]);
}

}  // namespace

bool read_polyline_directly(py::handle source, PolylineArg& argument) {
    PyObject* object = source.ptr();
    argument.owner = py::object();
    if (is_plain_sequence(object)) {
        PyObject** items = PySequence_Fast_ITEMS(object);
        argument.copied.resize(static_cast<std::size_t>(Py_SIZE(object)));
        for (std::size_t i = 0; i < argument.copied.size(); ++i) {
            if (!read_point(items[i], argument.copied[i])) {
                return false;
            }
        }
        return true;
    }
    // Exactly numpy.ndarray: a subclass such as numpy.matrix indexes rows
    // differently, which the generic conversion would see.
    if (Py_TYPE(object) != py::detail::npy_api::get().PyArray_Type_ || !py::array_t<double>::check_(source)) {
        return false;
    }
    const auto array = py::reinterpret_borrow<py::array>(source);
    if (array.ndim() != 2 || array.shape(1) != 3) {
        return false;
    }
    const auto rows = static_cast<std::size_t>(array.shape(0));
    const auto* base = static_cast<const char*>(array.data());
    const py::ssize_t row_stride = array.strides(0), column_stride = array.strides(1);
    // Rows of three adjacent, aligned doubles are laid out as Vec3 (no padding).
    static_assert(sizeof(Vec3) == 3 * sizeof(double));
    if (row_stride == static_cast<py::ssize_t>(sizeof(Vec3)) && column_stride == sizeof(double) &&
        reinterpret_cast<std::uintptr_t>(base) % alignof(Vec3) == 0) {
        argument.borrowed = std::span<const Vec3>(reinterpret_cast<const Vec3*>(base), rows);
        argument.owner = py::reinterpret_borrow<py::object>(source);
        return true;
    }
    argument.copied.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const char* row = base + static_cast<py::ssize_t>(i) * row_stride;
        for (std::size_t c = 0; c < 3; ++c) {
            // memcpy: a strided view need not be aligned for double.
            std::memcpy(&argument.copied[i][c], row + static_cast<py::ssize_t>(c) * column_stride, sizeof(double));
        }
    }
    return true;
}

Polyline to_vec3_list(const DoubleArray& points, const std::string& message) {
    if (points.ndim() != 2 || points.shape(1) != 3) {
        throw std::invalid_argument(message);
    }
    Polyline out(static_cast<std::size_t>(points.shape(0)));
    // C-contiguous float64 rows have exactly the layout of std::array<double, 3>.
    if (!out.empty()) {
        std::memcpy(out.data(), points.data(), out.size() * sizeof(Vec3));
    }
    return out;
}

Polyline to_vec3_list(const py::handle& points, const std::string& message) {
    // The array constructor throws error_already_set with NumPy's exception.
    return to_vec3_list(DoubleArray(py::reinterpret_borrow<py::object>(points)), message);
}

PolylineSet to_polyline_set(const py::list& curves, const std::string& message) {
    PolylineSet out;
    out.reserve(curves.size());
    for (const py::handle curve : curves) {
        out.push_back(to_vec3_list(curve, message));
    }
    return out;
}

DoubleArray to_numpy(const Polyline& points) {
    DoubleArray out({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    if (!points.empty()) {
        std::memcpy(out.mutable_data(), points.data(), points.size() * sizeof(Vec3));
    }
    return out;
}

DoubleArray to_numpy(const std::vector<double>& values) {
    DoubleArray out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
    }
    return out;
}

ComplexArray to_numpy(const std::vector<std::complex<double>>& values) {
    ComplexArray out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(std::complex<double>));
    }
    return out;
}

DoubleArray matrix_to_numpy(const std::vector<double>& values, std::size_t n) {
    DoubleArray out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    if (n != 0) {
        std::memcpy(out.mutable_data(), values.data(), n * n * sizeof(double));
    }
    return out;
}

std::size_t require_square(const py::array& array, const std::string& message) {
    if (array.ndim() != 2 || array.shape(0) != array.shape(1)) {
        throw std::runtime_error(message);
    }
    return static_cast<std::size_t>(array.shape(0));
}

void require_1d(const py::array& array, const std::string& label) {
    if (array.ndim() != 1) {
        throw std::runtime_error(label + ": expected a 1D array");
    }
}

std::vector<double> to_double_list(const DoubleArray& values, const std::string& message) {
    if (values.ndim() != 1) {
        throw std::invalid_argument(message);
    }
    return std::vector<double>(values.data(), values.data() + values.shape(0));
}

InterruptPoll python_interrupt_poll() {
    return [] {
        // A signal handler is Python code like any other: the blocking-call
        // runner of a file-reading call that polls here is not its own. A
        // binding it calls may have let go of the interpreter lock before
        // its file I/O, and releasing the lock a second time aborts.
        const BlockingRunnerScope handlers_run_without(nullptr);
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    };
}

}  // namespace zuv
