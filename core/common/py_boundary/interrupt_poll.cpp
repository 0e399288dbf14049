#include "core/common/py_boundary/interrupt_poll.hpp"

#include <pybind11/pybind11.h>

#include "core/common/blocking_call.hpp"
#include "core/common/py_boundary/array_argument.hpp"

namespace zuv {

InterruptPoll python_interrupt_poll() {
    return [] {
        // A signal handler is Python code like any other: the blocking-call
        // runner of a file-reading call that polls here is not its own. A
        // binding it calls may have let go of the interpreter lock before
        // its file I/O, and releasing the lock a second time aborts.
        const BlockingRunnerScope handlers_run_without(nullptr);
        if (PyErr_CheckSignals() != 0) {
            throw pybind11::error_already_set();
        }
        // A handler that ran may have freed what the call reads in place.
        check_arrays_in_use();
    };
}

}  // namespace zuv
