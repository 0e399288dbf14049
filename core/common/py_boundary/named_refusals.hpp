// Refused arguments, named. A caster cannot raise its own error for an
// argument it refuses: pybind11 would not try the next overload. Nor does it
// know which function and which parameter it converts. So the casters of
// numbers in containers note what they refused, and when no overload of the
// function takes the call, its TypeError names the function, the argument,
// what was expected, what was found and where:
//   "resolved_tube_analyze(): points: expected an (N, 3) array or a list of
//    [x, y, z] points, got shape (400, 2)"
//   "BiotSavart.compute_invariants(): arg0: expected an (N, 3) array or a
//    list of [x, y, z] points, got None in row 17"
// instead of pybind11's own, which prints every argument in full (a megabyte
// for a long curve). pybind11's error for other refusals keeps its list of
// signatures, with each argument it shows cut short.
#ifndef ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP
#define ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP

#include <string>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary/refusals.hpp"

namespace zuv {

// How a refusal's place in an argument is said: a row of a point list ("None
// in row 17"), or an index path ("None at index 3", "nan at [1][0]").
enum class Rows { Points, Indices };

// Notes, while a call's arguments are converted, that a parameter expecting
// `expected` ("an (N, 3) array or a list of [x, y, z] points", "3 real
// numbers") refused `source` for `refusal`; `element` names a part of the
// argument, the curve "[1]" of a list of curves. Nothing is noted for a
// refusal that found no container (Refusal::what empty).
void note_refusal(pybind11::handle source, const std::string& expected, const Refusal& refusal,
                  Rows rows = Rows::Indices, const std::string& element = "");

// Makes every function of `module` (module functions, methods, static
// methods, constructors and property accessors, with every overload) report
// the arguments it refuses as above. Call once, after the last registration.
void name_refused_point_lists(pybind11::module_& module);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP
