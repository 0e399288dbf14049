// Python face of the ab initio evaluator. Filaments cross the boundary as
// nested lists (filament, point, three coordinates), copied both ways.
#include <pybind11/functional.h>

#include "core/common/py_boundary.hpp"
#include "core/common/py_file_io.hpp"
#include "core/particle/ab_initio_mass.hpp"
#include "core/particle/knot_zoo.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;
using zuv::ParticleEvaluator;

// Registers the two nested structs, the evaluator and the zoo types on `m`. Several Python names
// differ from the C++ ones: relax calls relax_hamiltonian, and get_filaments reads the public
// `filaments` field.
void bind_ab_initio(py::module_& m) {
    using Tail = ParticleEvaluator::TailApproxConfig;
    // The default constructor gives the header's defaults (disabled, 8 by 8 samples).
    // get_tail_approx_config returns a copy, so changing its fields in Python leaves the evaluator
    // alone until the struct is passed back through set_tail_approx_config.
    py::class_<Tail>(m, "TailApproxConfig")
        .def(py::init<>())
        .def_readwrite("enabled", &Tail::enabled)
        .def_readwrite("radial_samples", &Tail::radial_samples)
        .def_readwrite("azimuth_samples", &Tail::azimuth_samples)
        .def_readwrite("r_min_factor", &Tail::r_min_factor)
        .def_readwrite("r_max_factor", &Tail::r_max_factor)
        .def_readwrite("exclusion_ds_factor", &Tail::exclusion_ds_factor)
        .def_readwrite("use_log_shell_weight", &Tail::use_log_shell_weight);

    using Metrics = ParticleEvaluator::RelativisticMetrics;
    // Exposed with a default constructor so Python can build one. The evaluator's own results
    // start from helicity 0, an empty map and core dilation 1.
    py::class_<Metrics>(m, "RelativisticMetrics")
        .def(py::init<>())
        .def_readwrite("helicity", &Metrics::helicity)
        .def_readwrite("time_dilation_map", &Metrics::time_dilation_map)
        .def_readwrite("core_time_dilation", &Metrics::core_time_dilation);

    // There is no default constructor. An evaluator comes either from an <AB> id or from filaments
    // given as nested lists, which are stored unchecked.
    py::class_<ParticleEvaluator>(m, "ParticleEvaluator")
        // The block may be read from an ideal-database file on disk.
        .def(py::init([](const std::string& knot_ab_id, int resolution, bool research_only) {
                 return zuv::call_with_file_io([&] {
                     // The Python interrupt poll runs while the harmonics are summed, so a long
                     // build at a large resolution can be stopped. Bad ids, unknown ids and bad
                     // resolutions raise the C++ exceptions listed in the header.
                     return ParticleEvaluator(knot_ab_id, resolution, research_only, zuv::python_interrupt_poll());
                 });
             }),
             py::arg("knot_ab_id"), py::arg("resolution") = 4000,
             py::arg("allow_non_canonical_geometry_for_research_only") = false)
        .def(py::init<zuv::PolylineSet>(), py::arg("input_filaments"))
        .def(
            "relax",
            [](ParticleEvaluator& self, int iterations, double timestep) {
                // The poll runs once per iteration; an interrupt leaves the filaments as they were
                // before the call.
                self.relax_hamiltonian(iterations, timestep, zuv::python_interrupt_poll());
            },
            py::arg("iterations") = 1000, py::arg("timestep") = 0.01, zuv::changes_object)
        .def("get_dimless_ropelength", &ParticleEvaluator::get_dimless_ropelength, py::arg("stretch_lambda") = 1.0)
        .def("get_physical_length_m", &ParticleEvaluator::get_physical_length_m)
        .def("compute_core_energy_J", &ParticleEvaluator::compute_core_energy_J)
        .def(
            "compute_tail_energy_J",
            [](const ParticleEvaluator& self, bool include_tail) {
                // The poll only matters when include_tail leads to the surrogate, whose cost grows
                // as P²·Nr·Na.
                return self.compute_tail_energy_J(include_tail, zuv::python_interrupt_poll());
            },
            py::arg("include_tail") = false)
        .def(
            "get_mass_mev_ab_initio",
            [](const ParticleEvaluator& self, bool include_tail) {
                // The same poll reaches the surrogate through the tail energy term.
                return self.get_mass_mev_ab_initio(include_tail, zuv::python_interrupt_poll());
            },
            py::arg("include_tail") = false)
        .def("get_core_mass_mev_only", &ParticleEvaluator::get_core_mass_mev_only)
        .def("set_tail_approx_config", &ParticleEvaluator::set_tail_approx_config, zuv::changes_object)
        .def("get_tail_approx_config", &ParticleEvaluator::get_tail_approx_config)
        .def("compute_tail_energy_surrogate_J",
             [](const ParticleEvaluator& self) {
                 // Returns 0 unless tail_config.enabled was set through set_tail_approx_config.
                 return self.compute_tail_energy_surrogate_J(zuv::python_interrupt_poll());
             })
        .def(
            "compute_relativistic_metrics",
            [](const ParticleEvaluator& self, double circulation) {
                // Only the first filament is measured, whatever the number of filaments.
                return self.compute_relativistic_metrics(circulation, zuv::python_interrupt_poll());
            },
            py::arg("circulation") = 9.683619203e-9)
        .def_static("print_canonical_derivation", &ParticleEvaluator::print_canonical_derivation,
                    "Prints the dynamic fluid derivation of the core density.")
        .def(
            "get_filaments", [](const ParticleEvaluator& self) { return self.filaments; },
            "Export the 3D coordinates of all present vortex rings.");

    using ZooResult = zuv::ZooEvaluator::Result;
    // There is no constructor and the fields are read-only, so Python only receives these records
    // from ZooEvaluator.
    py::class_<ZooResult>(m, "ZooResult")
        .def_readonly("identifier", &ZooResult::identifier)
        .def_readonly("mass_mev", &ZooResult::mass_mev)
        .def_readonly("bridge_b", &ZooResult::bridge_b)
        .def_readonly("genus_g", &ZooResult::genus_g);

    // Only static methods are bound and no constructor is exposed, so the class serves as a
    // namespace in Python.
    py::class_<zuv::ZooEvaluator>(m, "ZooEvaluator")
        .def_static("evaluate_all_golden_nls", &zuv::ZooEvaluator::evaluate_all_golden_nls,
                    "Run ab initio Golden NLS mass evaluation for the entire ZUV Master Dictionary.")
        .def_static("get_entry_mass", &zuv::ZooEvaluator::get_entry_mass, py::arg("identifier"),
                    "Get the mass of a specific knot by its dictionary ID.");
}
