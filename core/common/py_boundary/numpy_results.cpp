/*
 * Turns C++ point lists, value vectors and square matrices into new NumPy arrays by copying their
 * bytes, checks the dimensions of incoming arrays, and writes shapes as text for error messages.
 */
#include "core/common/py_boundary/numpy_results.hpp"

#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace zuv {

std::string shape_text(std::span<const py::ssize_t> shape) {
    // Longest shape written whole; a longer one (many dimensions, of up to 19
    // digits each for an empty array) is cut to its first dimensions.
    constexpr std::size_t kLongestShape = 48;
    constexpr std::size_t kLongestHead = 32;
    std::string text = "(";
    // Stops adding dimensions once the text passes 48 characters, so a shape with many dimensions
    // is never written out in full.
    for (std::size_t axis = 0; axis < shape.size() && text.size() <= kLongestShape; ++axis) {
        text += (axis == 0 ? "" : ", ") + std::to_string(shape[axis]);
    }
    // A single dimension keeps the tuple comma, as "(5,)", and no dimensions give "()".
    text += shape.size() == 1 ? ",)" : ")";
    if (text.size() <= kLongestShape) {
        return text;
    }
    std::string head = "(";
    // The head starts again and takes a dimension only if it keeps the head within 32 characters:
    // "(1" is 2, each ", 1" adds 3, so 64 ones keep 11.
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        const std::string next = (axis == 0 ? "" : ", ") + std::to_string(shape[axis]);
        if (head.size() + next.size() > kLongestHead) {
            break;
        }
        head += next;
    }
    return head + ", ...) of " + std::to_string(shape.size()) + " dimensions";
}

std::string shape_text(const py::array& array) {
    return shape_text(std::span<const py::ssize_t>(array.shape(), static_cast<std::size_t>(array.ndim())));
}

DoubleArray to_numpy(const Polyline& points) {
    DoubleArray out({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    if (!points.empty()) {
        // The data is copied as raw bytes, so sizeof(Vec3) must be three doubles; the empty case
        // is skipped because data() may then be null.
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
        // `values` must hold at least n·n entries.
        std::memcpy(out.mutable_data(), values.data(), n * n * sizeof(double));
    }
    return out;
}

std::size_t require_square(const py::array& array, const std::string& message) {
    if (array.ndim() != 2 || array.shape(0) != array.shape(1)) {
        throw std::runtime_error(message);
    }
    // A (0, 0) array passes and gives 0.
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
