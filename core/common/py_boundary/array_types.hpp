// The library's array parameter types. As parameters they are read by the
// boundary's casters (casters.hpp): real numbers come in as any array-like
// (lists, tuples, integer and single-precision arrays); anything else is
// refused (see ArrayArgument).
#ifndef ZUV_COMMON_PY_BOUNDARY_ARRAY_TYPES_HPP
#define ZUV_COMMON_PY_BOUNDARY_ARRAY_TYPES_HPP

#include <complex>
#include <cstdint>

#include <pybind11/numpy.h>

namespace zuv {

// C-contiguous, aligned, native-order elements of one type.
using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
using Int32Array = pybind11::array_t<std::int32_t, pybind11::array::c_style | pybind11::array::forcecast>;
using Int64Array = pybind11::array_t<std::int64_t, pybind11::array::c_style | pybind11::array::forcecast>;
using ComplexArray =
    pybind11::array_t<std::complex<double>, pybind11::array::c_style | pybind11::array::forcecast>;

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_ARRAY_TYPES_HPP
