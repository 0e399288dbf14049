// Python face of the ab initio evaluator. Filaments cross the boundary as
// nested lists (filament, point, three coordinates), copied both ways.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "core/common/py_boundary.hpp"
#include "core/particle/ab_initio_mass.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;
using zuv::ParticleEvaluator;

void bind_ab_initio(py::module_& m) {
    using Tail = ParticleEvaluator::TailApproxConfig;
    py::class_<Tail>(m, "TailApproxConfig")
        .def(py::init<>())
        .def_readwrite("enabled", &Tail::enabled)
        .def_readwrite("radial_samples", &Tail::radial_samples)
        .def_readwrite("azimuth_samples", &Tail::azimuth_samples)
        .def_readwrite("r_min_factor", &Tail::r_min_factor)
        .def_readwrite("r_max_factor", &Tail::r_max_factor)
        .def_readwrite("exclusion_ds_factor", &Tail::exclusion_ds_factor)
        .def_readwrite("use_log_shell_weight", &Tail::use_log_shell_weight);

    py::class_<ParticleEvaluator>(m, "ParticleEvaluator")
        .def(py::init<const std::string&, int, bool>(), py::arg("knot_ab_id"), py::arg("resolution") = 4000,
             py::arg("allow_non_canonical_geometry_for_research_only") = false)
        .def(py::init<zuv::PolylineSet>(), py::arg("input_filaments"))
        .def(
            "relax",
            [](ParticleEvaluator& self, int iterations, double timestep) {
                self.relax_hamiltonian(iterations, timestep, zuv::python_interrupt_poll());
            },
            py::arg("iterations") = 1000, py::arg("timestep") = 0.01)
        .def("get_dimless_ropelength", &ParticleEvaluator::get_dimless_ropelength, py::arg("stretch_lambda") = 1.0)
        .def("get_physical_length_m", &ParticleEvaluator::get_physical_length_m)
        .def("compute_core_energy_J", &ParticleEvaluator::compute_core_energy_J)
        .def("compute_tail_energy_J", &ParticleEvaluator::compute_tail_energy_J, py::arg("include_tail") = false)
        .def("get_mass_mev_ab_initio", &ParticleEvaluator::get_mass_mev_ab_initio, py::arg("include_tail") = false)
        .def("get_core_mass_mev_only", &ParticleEvaluator::get_core_mass_mev_only)
        .def(
            "get_filaments", [](const ParticleEvaluator& self) { return self.filaments; },
            "Export the 3D coordinates of all present vortex rings.");
}
