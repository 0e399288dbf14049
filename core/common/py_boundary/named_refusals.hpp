// Point lists of another shape, named. A caster cannot raise its own error
// for an argument it refuses: pybind11 would not try the next overload. Nor
// does it know which function and which parameter it converts. So the
// point-list casters note what they refused, and when no overload of the
// function takes the call, its TypeError names the function, the argument and
// the shape received:
//   "resolved_tube_analyze(): points: expected an (N, 3) array or a list of
//    [x, y, z] points, got shape (400, 2)"
// instead of pybind11's own, which prints every argument in full (thousands
// of characters for a long curve).
#ifndef ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP
#define ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP

#include <cstddef>

#include <pybind11/pybind11.h>

namespace zuv {

// Notes, while a call's arguments are converted, that a point-list parameter
// refused `source`: when it holds real numbers of another shape, that shape.
void note_refused_points(pybind11::handle source);

// Notes that the curve at `index` of the list `curves` was refused, as a
// refusal of `curves` (when the curve's own refusal was noted).
void note_refused_curve(pybind11::handle curves, pybind11::handle curve, std::size_t index);

// Makes every function of `module` (module functions, methods, static
// methods, constructors and property accessors, with every overload) report
// the point lists it refuses as above. Call once, after the last registration.
void name_refused_point_lists(pybind11::module_& module);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_NAMED_REFUSALS_HPP
