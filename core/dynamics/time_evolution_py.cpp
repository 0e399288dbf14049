// Python class "TimeEvolution": a filament from caller-given positions and
// tangents. Registered without doc strings; `evolve` polls for Ctrl-C.
#include <cstdint>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/evolution.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_time_evolution(py::module_& m) {
    using zuv::TimeEvolution;
    py::class_<TimeEvolution>(m, "TimeEvolution")
        .def(py::init<std::vector<zuv::Vec3>, std::vector<zuv::Vec3>, double>(), py::arg("initial_positions"),
             py::arg("initial_tangents"), py::arg("gamma") = 1.0)
        .def(
            "evolve",
            [](TimeEvolution& self, double dt, std::int32_t steps) {
                self.evolve(dt, steps, zuv::python_interrupt_poll());
            },
            py::arg("dt"), py::arg("steps"), zuv::changes_object)
        .def("get_positions", &TimeEvolution::get_positions)
        .def("get_tangents", &TimeEvolution::get_tangents);
}
