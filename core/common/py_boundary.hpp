// The Python boundary: what a registration unit includes to convert between
// Python's numbers and NumPy arrays and the library's point and array types.
// Callers pass their own message, so each Python function keeps its
// documented error text. The units behind it, one concern each, live in
// core/common/py_boundary/:
//   array_types     the array parameter types (DoubleArray, Int32Array, ...)
//   scalar_casters  the casters of single numbers (double, the integers)
//   casters         the parameter casters, and cast_argument
//   point_lists     to_vec3_list, to_polyline_set, PointArgument, PolylineArg
//   numpy_results   results as NumPy arrays, shape checks, shape text
//   interrupt_poll  python_interrupt_poll for long core loops
//   named_refusals  the short errors of refused point lists
//   objects_in_use  changes_object, the mark of a method that changes its
//                   object: refused while a call that has not returned uses it
//   record_fields   def_readwrite_copy, def_readonly_copy
// and, behind those, the number rule, the memory an array's owner holds, the
// array argument, the nested reader and the items of a sequence.
//
// Include guards rather than #pragma once, here and in every header this one
// reaches: the precompiled header includes it, and ccache (which sees paths
// relative to the source tree) can hand a clone in another folder the
// precompiled header built in the first. GCC's #pragma once tells the files
// it names from this clone's copies by their times, includes them again, and
// the build fails on classes defined twice; a guard macro is defined whatever
// the path.
#ifndef ZUV_COMMON_PY_BOUNDARY_HPP
#define ZUV_COMMON_PY_BOUNDARY_HPP

#include "core/common/py_boundary/array_types.hpp"
#include "core/common/py_boundary/casters.hpp"
#include "core/common/py_boundary/interrupt_poll.hpp"
#include "core/common/py_boundary/named_refusals.hpp"
#include "core/common/py_boundary/numpy_results.hpp"
#include "core/common/py_boundary/objects_in_use.hpp"
#include "core/common/py_boundary/point_lists.hpp"
#include "core/common/py_boundary/record_fields.hpp"

#endif  // ZUV_COMMON_PY_BOUNDARY_HPP
