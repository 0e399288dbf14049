// The number rule: one rule for every array, point and point-list argument
// (and every list of floats). Real numbers come in (floats, ints and bools,
// NumPy's real scalars and arrays of them, any object that float() reads as a
// number), anything else is a TypeError. That refuses complex values, whose
// imaginary part a cast would drop; masked arrays, whose masked entries have
// no value; None and text, which NumPy would read as NaN or parse; dates and
// times. The same numbers as a list or as an array are accepted or refused
// alike and read to the same values. An integer array parameter takes only
// values its type holds once truncated toward zero as NumPy's cast truncates
// them: NaN, the infinities and values out of its range are refused, where a
// cast would wrap them or make them up. Parameters of one number (`double`)
// keep pybind11's reading, float(x). An error the caller's own code raises
// while a number is read (a __float__, an __index__) goes to the caller as
// it was raised (python_errors.hpp).
#ifndef ZUV_COMMON_PY_BOUNDARY_NUMBER_RULE_HPP
#define ZUV_COMMON_PY_BOUNDARY_NUMBER_RULE_HPP

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace zuv {

// `item` read as a pybind11 float parameter reads it (same values, same
// `convert` rules), except that complex numbers, masked values and arrays of
// anything but real numbers are refused, and a zero-dimensional array is read
// by the array route. False, with no Python error set, for what is refused.
bool read_real(pybind11::handle item, double& out, bool convert = true);

// `item` as an integer of `bytes` bytes (4 or 8) by the rule of the integer
// arrays: integers (ints, bools, NumPy's integer scalars) by their value, other
// real numbers truncated toward zero; NaN, the infinities and values out of
// the type's range are refused (false, no Python error set).
bool read_integer(pybind11::handle item, pybind11::ssize_t bytes, std::int64_t& out);

// True for a NumPy masked array, the masked constant included.
bool is_masked_array(pybind11::handle object);

}  // namespace zuv

// The rule's parts that the boundary's other units apply.
namespace zuv {
struct Refusal;
}  // namespace zuv

namespace zuv::boundary {

// A float or an int read as pybind11's conversion to double reads it (an int
// through int.__float__, which is PyLong_AsDouble); false for other types and
// for ints beyond the double range, which that conversion refuses as well.
// Inline: the point-list and value-list loops call it once per number.
inline bool read_number(PyObject* item, double& out) {
    if (PyFloat_CheckExact(item)) {
        out = PyFloat_AS_DOUBLE(item);
        return true;
    }
    if (PyLong_CheckExact(item)) {
        out = PyLong_AsDouble(item);
        if (out == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

// One of NumPy's own real scalars of exact type (its integers of every width,
// its floats of every precision; not its bool, as read_number leaves Python's)
// read as read_real reads it: by float(), which for these types is NumPy's C
// conversion and runs no Python code. A subclass is refused: its __float__ may
// be the caller's. Without `convert` only numpy.float64 (a float) is read, as
// read_real reads the others only with it. Nothing, no Python error set, for
// any other object.
std::optional<double> exact_numpy_real(PyObject* item, bool convert);

// A number the in-place readings (lists and tuples read where they lie) take:
// a float or an int (read_number), or one of NumPy's real scalars of exact
// type (exact_numpy_real). Reading none of them runs Python code.
// Always inlined, and `out` never handed to a call (which would keep it in
// memory): the module's units build at -O1, where a list of floats read with
// `out` handed on took 7% longer.
[[gnu::always_inline]] inline bool read_plain_number(PyObject* item, double& out, bool convert) {
    if (read_number(item, out)) {
        return true;
    }
    const std::optional<double> value = exact_numpy_real(item, convert);
    if (value) {
        out = *value;
    }
    return value.has_value();
}

// Booleans, signed and unsigned integers and floats of any width.
inline bool is_real_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

// Signed integer targets; the library's integer arrays are int32 and int64.
inline bool is_integer_target(const pybind11::dtype& target) { return target.kind() == 'i'; }

// Whether `value` lies in the range of the signed integer type of `bytes`
// bytes once truncated toward zero, as a cast to it truncates; false for NaN.
// The bounds, ±2^(8·bytes − 1), are exact in every floating-point type.
template <class Real>
bool truncates_into(Real value, pybind11::ssize_t bytes) {
    const long double limit = std::ldexp(1.0L, static_cast<int>(8 * bytes - 1));
    const long double whole = std::trunc(static_cast<long double>(value));
    return whole >= -limit && whole < limit;
}

// Python's complex (NumPy's complex128 derives from it) and NumPy's other
// complex scalars. Their __float__ drops the imaginary part with a warning.
bool is_complex_number(PyObject* object);

// pybind11's reading of a float parameter (float(x) in `convert` mode,
// floats and ints only otherwise), but that an error the caller's code raised
// goes to the caller (refuse_or_rethrow), where pybind11 clears every error.
bool load_float(pybind11::handle source, bool convert, double& out);

// All of NumPy's scalars, which NumPy reads as numbers, not sequences.
bool is_numpy_scalar(PyObject* object);

// A number for a complex target: a complex number as it is, a real one
// (read_real) with no imaginary part, a zero-dimensional array of numbers by
// the array route. False for anything else.
bool read_complex(pybind11::handle item, std::complex<double>& out);

// The elements of an object array read one by one, as a list's elements are:
// into a new float64 array for a float64 target, an int64 array for an integer
// target (each in the target's range, read_integer), a complex128 array for a
// complex target (read_complex). Null for an element that is refused, which
// `why` (when given) names with its place.
pybind11::array values_of_objects(const pybind11::array& array, const pybind11::dtype& target,
                                  Refusal* why = nullptr);

// Whether NumPy's cast of `array` (of a real kind) to the integer `target`
// keeps every value, up to the truncation of fractions toward zero: no NaN,
// no infinity, nothing beyond the target's range (which the cast would wrap
// or make up).
bool holds_every_value(const pybind11::array& array, const pybind11::dtype& target);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_NUMBER_RULE_HPP
