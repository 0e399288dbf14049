#include "core/common/py_boundary/numpy_results.hpp"

#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace zuv {

std::string shape_text(const py::array& array) {
    std::string shape = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        shape += (axis == 0 ? "" : ", ") + std::to_string(array.shape(axis));
    }
    return shape + (array.ndim() == 1 ? ",)" : ")");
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

}  // namespace zuv
