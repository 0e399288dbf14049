// What a conversion does with the Python error a failed step leaves: the
// argument is refused, or the error is the call's.
#ifndef ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP
#define ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP

namespace zuv::boundary {

// A failed conversion is a refusal (the Python error cleared), except that
// memory that could not be had is a MemoryError: the argument was fine.
void pass_on_memory_error();

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_PYTHON_ERRORS_HPP
