// The interrupt poll the registration units hand to long core loops.
#ifndef ZUV_COMMON_PY_BOUNDARY_INTERRUPT_POLL_HPP
#define ZUV_COMMON_PY_BOUNDARY_INTERRUPT_POLL_HPP

#include "core/common/interrupt.hpp"

namespace zuv {

// A poll for long core loops: raises the pending Python exception
// (KeyboardInterrupt on Ctrl-C) through pybind11::error_already_set when a
// signal handler has run, and std::runtime_error when the handler changed an
// array the call reads in place (check_arrays_in_use). Call with the
// interpreter lock held, on the thread that converted the call's arguments.
InterruptPoll python_interrupt_poll();

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_INTERRUPT_POLL_HPP
