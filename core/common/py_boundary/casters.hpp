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
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
// The STL casters come only with the number casters below, so that every
// unit that converts a point, a Polyline or a list of floats uses the same ones.
#include <pybind11/stl.h>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/named_refusals.hpp"
#include "core/common/py_boundary/point_lists.hpp"
#include "core/common/py_boundary/sequence_items.hpp"
#include "core/common/py_boundary/value_lists.hpp"
#include "core/common/vec3.hpp"

namespace pybind11::detail {

// A fixed-size real vector (std::array<double, N>; a point, Vec3, for N = 3):
// a sequence of N real numbers.
template <std::size_t N>
struct type_caster<std::array<double, N>> {
    using base = array_caster<std::array<double, N>, double, false, N>;
    using vector_type = std::array<double, N>;

    bool load(handle source, bool convert) {
        if constexpr (N == 3) {
            if (zuv::read_point_directly(source, value)) {
                return true;
            }
        }
        return zuv::read_fixed_vector(source, convert, value);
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

    bool load(handle source, bool convert) { return zuv::read_fixed_vector(source, convert, value); }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(vector_type, base::name);
};

// Every Polyline (std::vector<Vec3>) parameter, PolylineSet elements
// included: the direct reading first, arrays of other element types by their
// element type, and pybind11's sequence conversion (with the point caster
// above) for everything else.
//
// What it cannot read it refuses, so that pybind11 tries the next overload;
// real numbers of another shape it notes as well, for the call's TypeError
// (zuv::name_refused_point_lists).
template <>
struct type_caster<zuv::Polyline> : list_caster<zuv::Polyline, zuv::Vec3> {
    bool load(handle source, bool convert) {
        if (zuv::read_points(source, convert, value)) {
            return true;
        }
        if (convert) {
            zuv::note_refused_points(source);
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

// Every PolylineSet (std::vector<Polyline>) parameter: pybind11's sequence
// conversion of the curves the list holds when the call is made, each by the
// Polyline caster; a curve refused for its shape is noted as this argument's.
template <>
struct type_caster<zuv::PolylineSet> : list_caster<zuv::PolylineSet, zuv::Polyline> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        if (!items) {
            return false;
        }
        const auto curves = reinterpret_borrow<sequence>(items);
        value.clear();
        value.reserve(curves.size());
        std::size_t index = 0;
        for (const auto& curve : curves) {  // the accessor owns the curve while it is read
            make_caster<zuv::Polyline> points;
            if (!points.load(curve, convert)) {
                if (convert) {
                    zuv::note_refused_curve(source, curve, index);
                }
                return false;
            }
            value.push_back(cast_op<zuv::Polyline&&>(std::move(points)));
            ++index;
        }
        return true;
    }
};

// Every list-of-floats (std::vector<double>) parameter: the direct reading
// first, pybind11's sequence conversion with the number rule for the rest.
template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
    bool load(handle source, bool convert) {
        if (zuv::read_values_directly(source, value)) {
            return true;
        }
        return load_sequence(source, convert);
    }

private:
    bool load_sequence(handle source, bool convert);
};

// The other nested parameters (rows of values: a scalar grid, Fourier rows,
// PD rows, a 3 x 3 tensor): pybind11's sequence conversion of their rows as
// items_of reads them, each row by the casters above.
template <>
struct type_caster<std::vector<std::vector<double>>>
    : list_caster<std::vector<std::vector<double>>, std::vector<double>> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items && list_caster::load(items, convert);
    }
};

template <class Element, std::size_t M>
struct type_caster<std::vector<std::array<Element, M>>>
    : list_caster<std::vector<std::array<Element, M>>, std::array<Element, M>> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items && list_caster<std::vector<std::array<Element, M>>, std::array<Element, M>>::load(items, convert);
    }
};

template <class Element, std::size_t M, std::size_t N>
struct type_caster<std::array<std::array<Element, M>, N>>
    : array_caster<std::array<std::array<Element, M>, N>, std::array<Element, M>, false, N> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items &&
               array_caster<std::array<std::array<Element, M>, N>, std::array<Element, M>, false, N>::load(items,
                                                                                                         convert);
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
        argument = zuv::ArrayArgument::take(source, dtype::of<T>());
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
