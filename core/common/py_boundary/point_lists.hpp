// Point lists: every parameter that takes a curve as an (N, 3) array or a list
// of [x, y, z] points, and the conversions registration units call themselves.
#ifndef ZUV_COMMON_PY_BOUNDARY_POINT_LISTS_HPP
#define ZUV_COMMON_PY_BOUNDARY_POINT_LISTS_HPP

#include <exception>
#include <optional>
#include <span>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/array_types.hpp"
#include "core/common/py_boundary/refusals.hpp"
#include "core/common/py_boundary/sequence_items.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// (N, 3) float64 array to points; anything else throws std::invalid_argument
// with `message`. N = 0 rows is a valid, empty polyline.
Polyline to_vec3_list(const DoubleArray& points, const std::string& message);

// The same, saying what is wrong: another shape throws std::invalid_argument
// with `message`, ": ", `argument`, " has shape " and the shape received
// ("Expected (N,3) array: curve_a has shape (400, 2)").
Polyline to_vec3_list(const DoubleArray& points, const std::string& message, const std::string& argument);

// Any array-like of real numbers (as a DoubleArray parameter takes) to points
// as above, converted where it is called; anything else throws
// ArgumentRefused (a TypeError) naming `argument` and what was found where.
Polyline to_vec3_list(const pybind11::handle& points, const std::string& message, const std::string& argument);

// One polyline per list element, in list order, each read as above and named
// `argument` + "[index]"; the elements are those the list holds when it is
// called (see owned_items).
PolylineSet to_polyline_set(const pybind11::list& curves, const std::string& message, const std::string& argument);

// A point-list parameter (a sequence of sequences of three numbers) that
// accepts exactly what a `Polyline` parameter accepts, with the same values,
// the same TypeError for anything else and the same signature text, but reads
// the common forms without a Python call per coordinate: a C-contiguous,
// aligned float64 NumPy array of shape (N, 3) is used in place, other arrays
// and lists or tuples of three-element lists or tuples of floats and ints are
// copied. For a long filament those Python calls cost far more than the
// kernel that uses the points.
class PolylineArg {
public:
    // The points, valid until the call returns. An array used in place is
    // checked (ArrayArgument::checked) when the argument is handed to the
    // function, after every argument has been converted; the function must
    // run no Python code while it reads them but the interrupt poll's.
    std::span<const Vec3> points() const { return rows_; }

private:
    friend struct pybind11::detail::type_caster<PolylineArg>;

    // A float64 (N, 3) array, or the copy of any other form.
    ArrayArgument array_;
    Polyline copied_;
    std::span<const Vec3> rows_;
};

// A point-list argument declared as any object, read when the call's
// arguments are converted (so that Python code run by a later argument
// cannot change it unseen), its errors raised when the function asks for the
// points, in the order the function asks for its arguments; an error the
// caller's own code raised while it was read goes to the caller at once.
class PointArgument {
public:
    static PointArgument read(pybind11::handle source);

    // The points. Numbers of another shape throw std::invalid_argument with
    // `shape_message` + ", got " and the shape, or when that is empty with
    // points_shape_message(label, the shape); anything but real numbers
    // throws pybind11::type_error naming `label` and what was found in which
    // row ("got None in row 17"); an error met while reading
    // them (a Python error, the guard's) is thrown as it was.
    const Polyline& points(const std::string& label, const std::string& shape_message = "") const;

private:
    Polyline points_;
    // Why the points were refused, when they were.
    std::optional<Refusal> refused_;
    std::exception_ptr error_;
};

// The error for points of another shape, the argument named by `label`
// ("compute_curvature(points)"): `label` + ": expected points of shape
// (N, 3), got " + `received` ("shape (8, 2)").
std::string points_shape_message(const std::string& label, const std::string& received);

// What a point-list parameter expects, as its refusals say it.
inline constexpr const char* kPointsExpected = "an (N, 3) array or a list of [x, y, z] points";

// `source` read as a point-list parameter reads it (true, `points` filled), or
// false for anything else, with `why` (when given) saying what was refused:
// real numbers in another shape ("shape (400, 2)", "rows of different
// lengths", Refusal::shape set), or what else was found and in which row. The
// argument is read once: its rows, and each row's items, are taken before any
// number is converted. A curve taken beforehand (`taken`, take_curves) is read
// from what was taken.
bool read_points(pybind11::handle source, bool convert, Polyline& points, Refusal* why = nullptr,
                 const TakenCurve* taken = nullptr);

// The fast reading behind the point-list casters: true with `points` filled
// for a list or tuple of three-element lists or tuples of numbers no Python
// code converts (read_plain_number, by `convert`), or for a float64 NumPy
// array of shape (N, 3) in any layout; false (points unspecified) for any
// other object.
bool read_polyline_directly(pybind11::handle source, Polyline& points, bool convert);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_POINT_LISTS_HPP
