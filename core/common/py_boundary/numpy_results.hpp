// NumPy arrays out, and the shape checks and shape text of arrays in.
#ifndef ZUV_COMMON_PY_BOUNDARY_NUMPY_RESULTS_HPP
#define ZUV_COMMON_PY_BOUNDARY_NUMPY_RESULTS_HPP

#include <complex>
#include <span>
#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "core/common/py_boundary/array_types.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// The shape of `array` as NumPy writes it: "(400, 2)", "(5,)"; a shape of
// many dimensions cut short, "(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, ...) of 64
// dimensions".
std::string shape_text(const pybind11::array& array);
std::string shape_text(std::span<const pybind11::ssize_t> shape);

// Points to a new (N, 3) float64 array that owns its data.
DoubleArray to_numpy(const Polyline& points);

// Values to a new one-dimensional float64 array that owns its data.
DoubleArray to_numpy(const std::vector<double>& values);

// Values to a new one-dimensional complex128 array that owns its data.
ComplexArray to_numpy(const std::vector<std::complex<double>>& values);

// Row-major values (entry (i, j) at i·n + j) to a new (n, n) float64 array.
DoubleArray matrix_to_numpy(const std::vector<double>& values, std::size_t n);

// The order n of a two-dimensional (n, n) array, n = 0 included; throws
// std::runtime_error(message) for any other shape.
std::size_t require_square(const pybind11::array& array, const std::string& message);

// Throws std::runtime_error(label + ": expected a 1D array") unless `array`
// is one-dimensional.
void require_1d(const pybind11::array& array, const std::string& label);

// One-dimensional float64 array to its values, in order (N = 0 is valid);
// any other number of dimensions throws std::invalid_argument with `message`.
std::vector<double> to_double_list(const DoubleArray& values, const std::string& message);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_NUMPY_RESULTS_HPP
