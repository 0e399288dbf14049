// Conversions between NumPy arrays and the library's point types, shared by
// every registration unit. Callers pass their own message, so each Python
// function keeps its documented error text.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
// The STL casters come only with the point-list caster below, so that every
// unit that converts a Polyline uses the same one.
#include <pybind11/stl.h>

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

// A point-list parameter (a sequence of sequences of three numbers) that
// accepts exactly what a `Polyline` parameter accepts, with the same values,
// the same TypeError for anything else and the same signature text, but reads
// the common forms without a Python call per coordinate: a C-contiguous,
// aligned float64 NumPy array of shape (N, 3) is used in place, other float64
// arrays of that shape and lists or tuples of three-element lists or tuples
// of floats and ints are copied directly. For a long filament those Python
// calls cost far more than the kernel that uses the points.
struct PolylineArg {
    Polyline copied;
    // Rows of the array `owner` holds (and keeps alive) when it is set.
    std::span<const Vec3> borrowed;
    pybind11::object owner;

    std::span<const Vec3> points() const { return owner ? borrowed : std::span<const Vec3>(copied); }
};

// The fast reading behind PolylineArg: true with `argument` filled for the
// forms it covers, false (argument unspecified) for any other object.
bool read_polyline_directly(pybind11::handle source, PolylineArg& argument);

}  // namespace zuv

namespace pybind11::detail {

// Every Polyline (std::vector<Vec3>) parameter, PolylineSet elements
// included, reads its argument as PolylineArg does and copies the rows once;
// what that reading does not cover takes pybind11's sequence conversion as
// before. Conversion back to Python is unchanged.
template <>
struct type_caster<zuv::Polyline> : list_caster<zuv::Polyline, zuv::Vec3> {
    bool load(handle source, bool convert) {
        zuv::PolylineArg direct;
        if (zuv::read_polyline_directly(source, direct)) {
            const std::span<const zuv::Vec3> rows = direct.points();
            value = direct.owner ? zuv::Polyline(rows.begin(), rows.end()) : std::move(direct.copied);
            return true;
        }
        return list_caster::load(source, convert);
    }
};

template <>
struct type_caster<zuv::PolylineArg> {
    PYBIND11_TYPE_CASTER(zuv::PolylineArg, make_caster<zuv::Polyline>::name);

    bool load(handle source, bool convert) {
        if (zuv::read_polyline_directly(source, value)) {
            return true;
        }
        list_caster<zuv::Polyline, zuv::Vec3> generic;
        if (!generic.load(source, convert)) {
            return false;
        }
        value.copied = std::move(static_cast<zuv::Polyline&>(generic));
        value.owner = object();
        return true;
    }
};

}  // namespace pybind11::detail

namespace zuv {

// A record field holding bound records in a container (a std::vector, a
// std::optional), registered so that Python reads it as a new copy and
// writes it by assignment. def_readwrite would hand out elements that point
// into the container: once the field is assigned, such an element reads
// freed storage (a write through it corrupts the heap) or silently stands for
// another element. A copy keeps the values it was read with.
template <typename Record, typename... Options, typename Field>
void def_readwrite_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return record.*field; },
        [field](Record& record, Field value) { record.*field = std::move(value); });
}

// The same for a field Python may only read.
template <typename Record, typename... Options, typename Field>
void def_readonly_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property_readonly(name, [field](const Record& record) { return record.*field; });
}

}  // namespace zuv
