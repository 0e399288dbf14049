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

// What `refusal` found and where, as the refusals say it: "shape (400, 2)",
// "None in row 17" (Rows::Points), "'x' at index 2", "nan at [1][0]".
std::string found_where(const Refusal& refusal, Rows rows = Rows::Indices);

// A refusal the function itself makes, of an argument its parameter takes as
// any object (a curve of a list of curves, a filament's points): a TypeError
// "`argument`: expected `expected`, got `found`", which the call's error
// names the function in front of ("compute_topology_clearance(): curves[1]:
// expected an (N, 3) array of real numbers, got None at [2][1]"). Thrown
// outside a call of the module, it keeps its own text.
class ArgumentRefused : public pybind11::type_error {
public:
    ArgumentRefused(const std::string& argument, const std::string& expected, const Refusal& refusal,
                    Rows rows = Rows::Indices);
};

// Makes every function of `module` (module functions, methods, static
// methods, constructors and property accessors, with every overload) report
// the arguments it refuses as above. Call once, after the last registration.
void name_refused_point_lists(pybind11::module_& module);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP
