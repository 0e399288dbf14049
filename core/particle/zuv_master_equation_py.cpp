/*
 * Exposes the master-equation records and formulas to Python through pybind11. Each record becomes
 * a class with a no-argument constructor and a read-write attribute per field, so a caller fills
 * an input, passes it to ZUVMasterEquation.evaluate and reads the returned output. Formulas are
 * static methods keyed by their C++ parameter names. A std::invalid_argument from any check
 * reaches Python as ValueError through pybind11's standard translation.
 */
#include "core/particle/zuv_master_equation.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Registers four classes on `m`, each under its C++ name.
void bind_zuv_master_equation(py::module_& m) {
    using zuv::ZUVMasterEquation;
    using zuv::ZUVMasterEquationInput;
    using zuv::ZUVMasterEquationOutput;
    using zuv::ZUVTopologyKernelInput;

    // golden_layer is a 32-bit integer, so a Python int outside that range fails conversion on
    // assignment. phi starts at ZUV::Constants::PHI as a double.
    py::class_<ZUVTopologyKernelInput>(m, "ZUVTopologyKernelInput")
        .def(py::init<>())
        .def_readwrite("alpha_C", &ZUVTopologyKernelInput::alpha_C)
        .def_readwrite("beta_L", &ZUVTopologyKernelInput::beta_L)
        .def_readwrite("gamma_H", &ZUVTopologyKernelInput::gamma_H)
        .def_readwrite("crossing", &ZUVTopologyKernelInput::crossing)
        .def_readwrite("ropelength", &ZUVTopologyKernelInput::ropelength)
        .def_readwrite("helicity", &ZUVTopologyKernelInput::helicity)
        .def_readwrite("golden_layer", &ZUVTopologyKernelInput::golden_layer)
        .def_readwrite("phi", &ZUVTopologyKernelInput::phi);

    // def_readwrite on a record-typed member returns a reference kept alive by
    // its owner, so `inp.topology.alpha_C = 1` writes into `inp`.
    py::class_<ZUVMasterEquationInput>(m, "ZUVMasterEquationInput")
        .def(py::init<>())
        .def_readwrite("rho_f", &ZUVMasterEquationInput::rho_f)
        .def_readwrite("v_norm", &ZUVMasterEquationInput::v_norm)
        .def_readwrite("r_c", &ZUVMasterEquationInput::r_c)
        .def_readwrite("lambda_c", &ZUVMasterEquationInput::lambda_c)
        .def_readwrite("gate", &ZUVMasterEquationInput::gate)
        .def_readwrite("topology", &ZUVMasterEquationInput::topology)
        .def_readwrite("c", &ZUVMasterEquationInput::c)
        .def_readwrite("explicit_swirl_clock", &ZUVMasterEquationInput::explicit_swirl_clock);

    // A fresh output holds the record's defaults: swirl_clock, clock_impedance and geometric_gate
    // 1, the rest 0. evaluate returns a new record on each call rather than filling one passed in.
    py::class_<ZUVMasterEquationOutput>(m, "ZUVMasterEquationOutput")
        .def(py::init<>())
        .def_readwrite("rho_E", &ZUVMasterEquationOutput::rho_E)
        .def_readwrite("rho_m", &ZUVMasterEquationOutput::rho_m)
        .def_readwrite("swirl_clock", &ZUVMasterEquationOutput::swirl_clock)
        .def_readwrite("clock_impedance", &ZUVMasterEquationOutput::clock_impedance)
        .def_readwrite("geometric_gate", &ZUVMasterEquationOutput::geometric_gate)
        .def_readwrite("topological_kernel", &ZUVMasterEquationOutput::topological_kernel)
        .def_readwrite("bare_mass_scale_kg", &ZUVMasterEquationOutput::bare_mass_scale_kg)
        .def_readwrite("mass_kg", &ZUVMasterEquationOutput::mass_kg);

    // No py::init is bound and the C++ constructor is deleted, so the class serves only as a
    // namespace of static methods; calling it from Python raises TypeError.
    py::class_<ZUVMasterEquation>(m, "ZUVMasterEquation")
        .def_static("topological_kernel", &ZUVMasterEquation::topological_kernel, py::arg("input"))
        .def_static("geometric_gate_factor", &ZUVMasterEquation::geometric_gate_factor, py::arg("lambda_c"),
                    py::arg("r_c"), py::arg("gate"))
        .def_static("clock_impedance", &ZUVMasterEquation::clock_impedance, py::arg("swirl_clock"))
        .def_static("weak_swirl_clock_impedance", &ZUVMasterEquation::weak_swirl_clock_impedance, py::arg("v_norm"),
                    py::arg("c"))
        .def_static("geometric_baseline_mass", &ZUVMasterEquation::geometric_baseline_mass, py::arg("rho_m"),
                    py::arg("r_c"), py::arg("lambda_c"), py::arg("L_tot"))
        .def_static("geometric_baseline_mass_from_rho_m", &ZUVMasterEquation::geometric_baseline_mass_from_rho_m,
                    py::arg("rho_m"), py::arg("r_c"), py::arg("lambda_c"), py::arg("L_tot"))
        .def_static("geometric_horn_baseline_mass", &ZUVMasterEquation::geometric_horn_baseline_mass,
                    py::arg("rho_horn"), py::arg("r_c"), py::arg("lambda_c"), py::arg("L_tot"))
        .def_static("evaluate", &ZUVMasterEquation::evaluate, py::arg("input"));
}
