// What a conversion does with the Python error a failed step leaves.
//
// Python says with a TypeError that an object is no number or no sequence of
// the kind asked for (no __float__, no __len__, an __index__ that returns a
// float), and with an OverflowError that an integer lies beyond the range of
// the type it is read into: the argument is refused, and pybind11 tries the
// next overload. Any other error was raised by the caller's own code that the
// step ran (a __float__, __index__, __len__, __getitem__ or __array__, a
// signal handler's KeyboardInterrupt) or is a MemoryError: it is the call's,
// and goes to the caller as it was raised.
#ifndef ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP
#define ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP

namespace zuv::boundary {

// With a Python error set: clears it when it refuses the argument (TypeError,
// OverflowError), and otherwise throws it (pybind11::error_already_set).
void refuse_or_rethrow();

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP
