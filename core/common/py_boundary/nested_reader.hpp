// Nested sequences of numbers read value by value, laid out as NumPy lays out
// the array of the same numbers.
#ifndef ZUV_COMMON_PY_BOUNDARY_NESTED_READER_HPP
#define ZUV_COMMON_PY_BOUNDARY_NESTED_READER_HPP

#include <pybind11/numpy.h>

namespace zuv {
struct Refusal;
}  // namespace zuv

namespace zuv::boundary {

// A sequence (or a number) read value by value into a new array of `target`'s
// element type, laid out as NumPy lays out the same numbers; null for what
// the number rule refuses and for ragged rows, which `why` (when given)
// names with its place. Each sequence in it is read once (owned_items), and
// all of them before the first number is converted.
pybind11::array read_nested(pybind11::handle source, const pybind11::dtype& target, Refusal* why = nullptr);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_NESTED_READER_HPP
