// The parameter casters: every array, point, point-list and value-list
// parameter of the module reads its argument by the number rule
// (number_rule.hpp). The casters below replace pybind11's for those types, and
// keep their signature text and their conversion back to Python. Every
// registration unit must see them before it converts one of these types (the
// precompiled header brings them, through core/common/py_boundary.hpp).
#ifndef ZUV_COMMON_PY_BOUNDARY_CASTERS_HPP
#define ZUV_COMMON_PY_BOUNDARY_CASTERS_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Before numpy.h, which converts an int (see scalar_casters.hpp).
#include "core/common/py_boundary/scalar_casters.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
// The STL casters come only with the number casters below, so that every
// unit that converts a point, a Polyline or a list of floats uses the same ones.
#include <pybind11/stl.h>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/named_refusals.hpp"
#include "core/common/py_boundary/point_lists.hpp"
#include "core/common/py_boundary/refusals.hpp"
#include "core/common/py_boundary/sequence_items.hpp"
#include "core/common/py_boundary/value_lists.hpp"
#include "core/common/vec3.hpp"

namespace zuv::boundary {

// What the casters of fixed-size vectors and their rows expect, by element.
template <class Element>
std::string numbers_expected(std::size_t count) {
    return std::to_string(count) + (std::is_same_v<Element, double> ? " real numbers" : " integers");
}

// The items of `items` (a snapshot, items_of) converted in order, each by the
// caster of `Value`, into `out`; false at the first refused. pybind11's own
// casters (a record, a string) note nothing.
template <class Value, class Container>
bool load_each(const pybind11::tuple& items, bool convert, Container& out) {
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr()));
    out.clear();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        pybind11::detail::make_caster<Value> item;
        // The snapshot owns the item while it is converted.
        if (!item.load(PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)), convert)) {
            return false;
        }
        out.push_back(pybind11::detail::cast_op<Value&&>(std::move(item)));
    }
    return true;
}

// Why an argument that holds no items was refused: for an array (a masked
// one, a zero-dimensional one, whose length Python cannot take) what it is;
// for anything else nothing, which leaves pybind11's own error.
Refusal no_items_refusal(pybind11::handle source);

// Rows read one by one by `read_row(row, out, why, taken)` into `out`, every
// row taken first (take_rows), a row refused named by its index: `why` says
// what it holds, or, for what is no container at all, the row itself.
template <class Row, class Container, class ReadRow>
bool read_rows(const pybind11::tuple& rows, bool convert, Container& out, Refusal* why, ReadRow read_row) {
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(rows.ptr()));
    const std::vector<TakenRow> taken = take_rows(rows, convert);
    for (std::size_t i = 0; i < count; ++i) {
        const pybind11::handle row = PyTuple_GET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i));
        Row value{};
        Refusal in_row;
        if (!read_row(row, value, in_row, &taken[i])) {
            if (why != nullptr) {
                *why = in_row.what.empty() ? Refusal{describe_found(row), {}} : std::move(in_row);
                why->in_item(i);
            }
            return false;
        }
        out[i] = std::move(value);
    }
    return true;
}

}  // namespace zuv::boundary

namespace pybind11::detail {

// A fixed-size real vector (std::array<double, N>; a point, Vec3, for N = 3):
// a sequence of N real numbers.
template <std::size_t N>
struct type_caster<std::array<double, N>> {
    using base = array_caster<std::array<double, N>, double, false, N>;
    using vector_type = std::array<double, N>;

    bool load(handle source, bool convert) {
        zuv::Refusal why;
        if (zuv::read_fixed_vector(source, convert, value, convert ? &why : nullptr)) {
            return true;
        }
        if (convert) {
            zuv::note_refusal(source, zuv::boundary::numbers_expected<double>(N), why);
        }
        return false;
    }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(vector_type, base::name);
};

// A fixed-size integer vector (std::array<std::int32_t, N>: a grid shape, a
// PD row): a sequence of N integers by the rule of the integer arrays.
template <std::size_t N>
struct type_caster<std::array<std::int32_t, N>> {
    using base = array_caster<std::array<std::int32_t, N>, std::int32_t, false, N>;
    using vector_type = std::array<std::int32_t, N>;

    bool load(handle source, bool convert) {
        zuv::Refusal why;
        if (zuv::read_fixed_vector(source, convert, value, convert ? &why : nullptr)) {
            return true;
        }
        if (convert) {
            zuv::note_refusal(source, zuv::boundary::numbers_expected<std::int32_t>(N), why);
        }
        return false;
    }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(vector_type, base::name);
};

// Every Polyline (std::vector<Vec3>) parameter: read by zuv::read_points.
// What it cannot read it refuses, so that pybind11 tries the next overload,
// and notes why, for the call's TypeError (zuv::name_refused_point_lists).
template <>
struct type_caster<zuv::Polyline> : list_caster<zuv::Polyline, zuv::Vec3> {
    bool load(handle source, bool convert) {
        zuv::Refusal why;
        if (zuv::read_points(source, convert, value, convert ? &why : nullptr)) {
            return true;
        }
        if (convert) {
            zuv::note_refusal(source, zuv::kPointsExpected, why, zuv::Rows::Points);
        }
        return false;
    }
};

template <>
struct type_caster<zuv::PointArgument> {
    PYBIND11_TYPE_CASTER(zuv::PointArgument, const_name("object"));

    bool load(handle source, bool /* convert */) {
        value = zuv::PointArgument::read(source);
        return true;
    }
};

// Every PolylineSet (std::vector<Polyline>) parameter: the curves the
// argument holds when the call is made (items_of), each read as a point list;
// a curve refused is named by its place ("input_filaments[1]").
template <>
struct type_caster<zuv::PolylineSet> : list_caster<zuv::PolylineSet, zuv::Polyline> {
    bool load(handle source, bool convert) {
        const tuple curves = zuv::items_of(source, convert);
        if (!curves) {
            if (convert) {
                zuv::note_refusal(source, "a list of curves, each " + std::string(zuv::kPointsExpected),
                                  zuv::boundary::no_items_refusal(source));
            }
            return false;
        }
        const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(curves.ptr()));
        value.assign(count, zuv::Polyline());
        // Curves of floats, ints and NumPy's real scalars of exact type in
        // plain lists and tuples, and float64 arrays, are read where they
        // lie: no Python code runs (read_plain_number). Any other
        // argument is taken whole (take_curves) before any number of it is
        // converted, and read from what was taken.
        bool plain = true;
        for (std::size_t i = 0; i < count && plain; ++i) {
            plain = zuv::read_polyline_directly(PyTuple_GET_ITEM(curves.ptr(), static_cast<Py_ssize_t>(i)), value[i],
                                                convert);
        }
        if (plain) {
            return true;
        }
        const std::vector<zuv::TakenCurve> taken = zuv::take_curves(curves, convert);
        for (std::size_t i = 0; i < count; ++i) {
            const handle curve = PyTuple_GET_ITEM(curves.ptr(), static_cast<Py_ssize_t>(i));
            zuv::Refusal why;
            if (!zuv::read_points(curve, convert, value[i], convert ? &why : nullptr, &taken[i])) {
                if (convert) {
                    if (why.what.empty()) {
                        why.what = zuv::describe_found(curve);
                    }
                    zuv::note_refusal(source, zuv::kPointsExpected, why, zuv::Rows::Points,
                                      "[" + std::to_string(i) + "]");
                }
                return false;
            }
        }
        return true;
    }
};

// Every list-of-floats (std::vector<double>) parameter: zuv::read_values.
template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
    bool load(handle source, bool convert) {
        zuv::Refusal why;
        if (zuv::read_values(source, convert, value, convert ? &why : nullptr)) {
            return true;
        }
        if (convert) {
            zuv::note_refusal(source, "a list or a 1-D array of real numbers", why);
        }
        return false;
    }
};

// The other nested parameters (rows of values: a scalar grid, Fourier rows,
// PD rows, a 3 x 3 tensor): their rows as items_of takes them, each row read
// as the casters above read it.
template <>
struct type_caster<std::vector<std::vector<double>>>
    : list_caster<std::vector<std::vector<double>>, std::vector<double>> {
    bool load(handle source, bool convert) {
        const tuple rows = zuv::items_of(source, convert);
        if (!rows) {
            if (convert) {
                zuv::note_refusal(source, "rows of real numbers", zuv::boundary::no_items_refusal(source));
            }
            return false;
        }
        value.assign(static_cast<std::size_t>(PyTuple_GET_SIZE(rows.ptr())), {});
        zuv::Refusal why;
        const bool read = zuv::boundary::read_rows<std::vector<double>>(
            rows, convert, value, convert ? &why : nullptr,
            [convert](handle row, std::vector<double>& out, zuv::Refusal& in_row, const zuv::TakenRow* taken) {
                return zuv::read_values(row, convert, out, &in_row, taken);
            });
        if (!read && convert) {
            zuv::note_refusal(source, "rows of real numbers", why);
        }
        return read;
    }
};

template <class Element, std::size_t M>
struct type_caster<std::vector<std::array<Element, M>>>
    : list_caster<std::vector<std::array<Element, M>>, std::array<Element, M>> {
    bool load(handle source, bool convert) {
        const tuple rows = zuv::items_of(source, convert);
        if (!rows) {
            if (convert) {
                zuv::note_refusal(source, "rows of " + zuv::boundary::numbers_expected<Element>(M),
                                  zuv::boundary::no_items_refusal(source));
            }
            return false;
        }
        this->value.assign(static_cast<std::size_t>(PyTuple_GET_SIZE(rows.ptr())), {});
        zuv::Refusal why;
        const bool read = zuv::boundary::read_rows<std::array<Element, M>>(
            rows, convert, this->value, convert ? &why : nullptr,
            [convert](handle row, std::array<Element, M>& out, zuv::Refusal& in_row, const zuv::TakenRow* taken) {
                return zuv::read_fixed_vector(row, convert, out, &in_row, taken);
            });
        if (!read && convert) {
            zuv::note_refusal(source, "rows of " + zuv::boundary::numbers_expected<Element>(M), why);
        }
        return read;
    }
};

template <class Element, std::size_t M, std::size_t N>
struct type_caster<std::array<std::array<Element, M>, N>> {
    using base = array_caster<std::array<std::array<Element, M>, N>, std::array<Element, M>, false, N>;
    using matrix_type = std::array<std::array<Element, M>, N>;

    bool load(handle source, bool convert) {
        const std::string expected = std::string(N == 1 ? "1 row of " : std::to_string(N) + " rows of ") +
                                     zuv::boundary::numbers_expected<Element>(M);
        const tuple rows = zuv::items_of(source, convert);
        if (!rows) {
            if (convert) {
                zuv::note_refusal(source, expected, zuv::boundary::no_items_refusal(source));
            }
            return false;
        }
        zuv::Refusal why;
        bool read = false;
        if (static_cast<std::size_t>(PyTuple_GET_SIZE(rows.ptr())) != N) {
            why.what = zuv::describe_found(source);
        } else {
            read = zuv::boundary::read_rows<std::array<Element, M>>(
                rows, convert, value, &why,
                [convert](handle row, std::array<Element, M>& out, zuv::Refusal& in_row, const zuv::TakenRow* taken) {
                    return zuv::read_fixed_vector(row, convert, out, &in_row, taken);
                });
        }
        if (!read && convert) {
            zuv::note_refusal(source, expected, why);
        }
        return read;
    }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(matrix_type, base::name);
};

// Every other list parameter (of records, of strings): its items as items_of
// takes them, each by its own caster.
template <class Value>
struct type_caster<std::vector<Value, std::allocator<Value>>> : list_caster<std::vector<Value>, Value> {
    bool load(handle source, bool convert) {
        const tuple items = zuv::items_of(source, convert);
        return items && zuv::boundary::load_each<Value>(items, convert, this->value);
    }
};

template <>
struct type_caster<zuv::PolylineArg> {
    bool load(handle source, bool convert);

    // Called for each argument once every argument is converted.
    operator zuv::PolylineArg&() {
        if (value.array_) {
            const array& rows = value.array_.checked();
            value.rows_ = {static_cast<const zuv::Vec3*>(rows.data()), static_cast<std::size_t>(rows.shape(0))};
        }
        return value;
    }
    template <typename T>
    using cast_op_type = zuv::PolylineArg&;

    static constexpr auto name = make_caster<zuv::Polyline>::name;

private:
    zuv::PolylineArg value;
};

// The library's array parameters (DoubleArray, Int32Array, Int64Array,
// ComplexArray) through zuv::ArrayArgument. The array is handed to the
// function checked, once every argument has been converted.
template <typename T>
struct pyobject_caster<array_t<T, array::c_style | array::forcecast>> {
    using type = array_t<T, array::c_style | array::forcecast>;

    bool load(handle source, bool convert) {
        if (!convert && !type::check_(source)) {
            return false;
        }
        zuv::Refusal why;
        argument = zuv::ArrayArgument::take(source, dtype::of<T>(), &why);
        if (!argument && convert) {
            zuv::note_refusal(source, expected(), why);
        }
        return static_cast<bool>(argument);
    }

    static handle cast(const handle& source, return_value_policy /* policy */, handle /* parent */) {
        return source.inc_ref();
    }

    operator type&() {
        value = reinterpret_borrow<type>(argument.checked());
        return value;
    }
    operator type&&() && {
        value = reinterpret_borrow<type>(argument.checked());
        return std::move(value);
    }
    template <typename T_>
    using cast_op_type = movable_cast_op_type<T_>;

    static constexpr auto name = handle_type_name<type>::name;

private:
    static const char* expected() {
        if constexpr (std::is_same_v<T, std::int32_t>) {
            return "an array of integers that int32 holds";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return "an array of integers that int64 holds";
        } else if constexpr (std::is_same_v<T, double>) {
            return "an array of real numbers";
        } else {
            return "an array of numbers";
        }
    }

    zuv::ArrayArgument argument;
    type value = reinterpret_steal<type>(handle());
};

// An optional array parameter (None or an array as above), checked in the
// same way when it is handed to the function.
template <typename T>
struct type_caster<std::optional<array_t<T, array::c_style | array::forcecast>>> {
    using array_type = array_t<T, array::c_style | array::forcecast>;
    using type = std::optional<array_type>;

    bool load(handle source, bool convert) {
        present = !source.is_none();
        return !present || inner.load(source, convert);
    }

    template <typename Optional>
    static handle cast(Optional&& source, return_value_policy policy, handle parent) {
        return source ? make_caster<array_type>::cast(*source, policy, parent) : none().release();
    }

    operator type&() {
        if (present) {
            value = cast_op<array_type&>(inner);
        }
        return value;
    }
    template <typename T_>
    using cast_op_type = type&;

    static constexpr auto name = make_caster<array_type>::name | make_caster<none>::name;

private:
    make_caster<array_type> inner;
    bool present = false;
    type value;
};

}  // namespace pybind11::detail

namespace zuv {

// `object` converted where it is called as a parameter of type T would be;
// what that conversion refuses throws pybind11::type_error(message) (where
// pybind11's own cast would throw its RuntimeError "Unable to cast").
template <typename T>
T cast_argument(pybind11::handle object, const std::string& message) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(object, true)) {
        throw pybind11::type_error(message);
    }
    return pybind11::detail::cast_op<T>(std::move(caster));
}

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_CASTERS_HPP
