// Lists of numbers: the lists of floats and the fixed-size vectors (a point, a
// 4-, 6- or 9-vector, an integer triple or quadruple) by the number rule.
#ifndef ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP
#define ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/sequence_items.hpp"

namespace zuv {

// The fast reading of a list of numbers: true with `values` filled for a list
// or tuple of floats and ints, false (values unspecified) for anything else.
bool read_values_directly(pybind11::handle source, std::vector<double>& values);

// How an argument read by the array route came out.
enum class ArrayReading { NotAnArray, Refused, Read };

// `source`, when it reads as an array (reads_as_array), taken by the array
// route as a one-dimensional array of exactly `values.size()` numbers into
// `values` (Read), or refused by the number rule or for another shape.
ArrayReading read_vector_array(pybind11::handle source, std::span<double> values);
ArrayReading read_vector_array(pybind11::handle source, std::span<std::int32_t> values);

// One element of a fixed-size vector by the number rule: a real number, or an
// integer of the element's type (read_integer).
inline bool read_element(pybind11::handle item, double& out, bool convert) { return read_real(item, out, convert); }
inline bool read_element(pybind11::handle item, std::int32_t& out, bool /* convert */) {
    std::int64_t value = 0;
    if (!read_integer(item, sizeof(std::int32_t), value)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// A fixed-size vector by the number rule: an array-like of exactly N numbers
// by the array route, any other sequence of N items item by item.
template <class Element, std::size_t N>
bool read_fixed_vector(pybind11::handle source, bool convert, std::array<Element, N>& out) {
    switch (read_vector_array(source, std::span<Element>(out))) {
    case ArrayReading::Read:
        return true;
    case ArrayReading::Refused:
        return false;
    case ArrayReading::NotAnArray:
        break;
    }
    const pybind11::object items = items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto sequence = pybind11::reinterpret_borrow<pybind11::sequence>(items);
    if (sequence.size() != N) {
        return false;
    }
    std::size_t count = 0;
    // The accessor owns the item while it is read: a bare handle could
    // outlive an item made as it is read.
    for (const auto& item : sequence) {
        if (count == N || !read_element(item, out[count], convert)) {
            return false;
        }
        ++count;
    }
    return count == N;
}

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP
