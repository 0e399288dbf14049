#include "core/common/py_boundary.hpp"

#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace zuv {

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
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    };
}

}  // namespace zuv
