// Python face of the single-precision swirl field.

#include "core/common/py_boundary.hpp"
#include "core/dynamics/swirl_field.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_swirl_field(py::module_& m) {
    // The lambda adds the Python interrupt poll, so a long computation can stop on Ctrl-C; res and
    // time are passed on unchanged.
    m.def(
        "compute_swirl_field",
        [](std::int32_t res, float time) { return zuv::compute_swirl_field(res, time, zuv::python_interrupt_poll()); },
        py::arg("res"), py::arg("time"),
        "\n\t\t\t\tCompute 2D swirl force field at a given resolution and time.\n\t\t\t");
}
