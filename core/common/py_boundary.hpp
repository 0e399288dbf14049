// Conversions between NumPy arrays and the library's point types, shared by
// every registration unit. Callers pass their own message, so each Python
// function keeps its documented error text.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// Any array-like converted to C-contiguous float64, as Python callers expect
// lists, tuples and integer arrays to be accepted.
using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
// The same for the other element types a Python caller may hand over.
using Int32Array = pybind11::array_t<std::int32_t, pybind11::array::c_style | pybind11::array::forcecast>;
using Int64Array = pybind11::array_t<std::int64_t, pybind11::array::c_style | pybind11::array::forcecast>;
using ComplexArray =
    pybind11::array_t<std::complex<double>, pybind11::array::c_style | pybind11::array::forcecast>;

// (N, 3) float64 array to points; anything else throws std::invalid_argument
// with `message`. N = 0 rows is a valid, empty polyline.
Polyline to_vec3_list(const DoubleArray& points, const std::string& message);

// Any object NumPy reads as a float64 array (np.asarray, then a C-contiguous
// float64 copy where needed) to points as above. NumPy's own error reaches the
// caller unchanged for an object it cannot convert.
Polyline to_vec3_list(const pybind11::handle& points, const std::string& message);

// One polyline per list element, in list order, each read as above.
PolylineSet to_polyline_set(const pybind11::list& curves, const std::string& message);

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

// A poll for long core loops: raises the pending Python exception
// (KeyboardInterrupt on Ctrl-C) through pybind11::error_already_set when a
// signal handler has run. Call with the interpreter lock held.
InterruptPoll python_interrupt_poll();

}  // namespace zuv
