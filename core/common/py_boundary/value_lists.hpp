// Lists of numbers: the lists of floats and the fixed-size vectors (a point, a
// 4-, 6- or 9-vector, an integer triple or quadruple) by the number rule.
#ifndef ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP
#define ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/refusals.hpp"
#include "core/common/py_boundary/sequence_items.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// The fast reading of a list of numbers: true with `values` filled for a list
// or tuple of numbers no Python code converts (read_plain_number, by
// `convert`), false (values unspecified) for anything else.
bool read_values_directly(pybind11::handle source, std::vector<double>& values, bool convert);

// A list of floats as its parameters read it: the fast reading, a
// one-dimensional array-like by the array route, any other sequence item by
// item (read once, owned_items) by the number rule. False for anything else,
// with `why` (when given) saying what was refused.
// A row taken beforehand (`taken`, take_rows) is read from what was taken.
bool read_values(pybind11::handle source, bool convert, std::vector<double>& values, Refusal* why = nullptr,
                 const TakenRow* taken = nullptr);

// How an argument read by the array route came out.
enum class ArrayReading { NotAnArray, Refused, Read };

// `source`, when it reads as an array (reads_as_array), taken by the array
// route as a one-dimensional array of exactly `values.size()` numbers into
// `values` (Read), or refused by the number rule or for another shape.
ArrayReading read_vector_array(pybind11::handle source, std::span<double> values, Refusal* why = nullptr);
ArrayReading read_vector_array(pybind11::handle source, std::span<std::int32_t> values, Refusal* why = nullptr);

// The fast reading of a vector of three numbers: true with `point` filled for
// a list or tuple of three numbers no Python code converts (read_plain_number,
// by `convert`), false for any other object.
bool read_point_directly(pybind11::handle source, Vec3& point, bool convert);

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
// by the array route, any other sequence of N items item by item, its items
// taken once (items_of) before the first is read. False for anything else,
// with `why` (when given) saying what was refused: an item and its index, or
// the vector as a whole ("a list of 2 items"), or nothing for an argument that
// holds no items at all. A row taken beforehand (`taken`, take_rows) is read
// from what was taken.
template <class Element, std::size_t N>
bool read_fixed_vector(pybind11::handle source, bool convert, std::array<Element, N>& out, Refusal* why = nullptr,
                       const TakenRow* taken = nullptr) {
    pybind11::tuple items = pybind11::reinterpret_steal<pybind11::tuple>(pybind11::handle());
    if (taken != nullptr && taken->taken) {
        if (!taken->items) {
            return false;
        }
        items = pybind11::reinterpret_borrow<pybind11::tuple>(taken->items);
        if constexpr (std::is_same_v<Element, double> && N == 3) {
            if (read_point_directly(items, out, convert)) {
                return true;
            }
        }
    } else {
        if constexpr (std::is_same_v<Element, double> && N == 3) {
            if (read_point_directly(source, out, convert)) {
                return true;
            }
        }
        switch (read_vector_array(source, std::span<Element>(out), why)) {
        case ArrayReading::Read:
            return true;
        case ArrayReading::Refused:
            return false;
        case ArrayReading::NotAnArray:
            break;
        }
        items = items_of(source, convert);
        if (!items) {
            return false;
        }
    }
    if (static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr())) != N) {
        if (why != nullptr) {
            *why = Refusal{describe_found(source), {}};
        }
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        // The snapshot owns the item while it is read.
        const pybind11::handle item = PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i));
        if (!read_element(item, out[i], convert)) {
            if (why != nullptr) {
                *why = Refusal{describe_found(item), {i}};
            }
            return false;
        }
    }
    return true;
}

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_VALUE_LISTS_HPP
