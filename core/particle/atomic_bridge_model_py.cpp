/*
 * Exposes the atomic-bridge formulas to Python as static methods of a class named
 * AtomicBridgeModel. Each one forwards through the C++ static member to the free function in
 * zuv::particle::atomic. The keyword names mirror the C++ parameters. A std::invalid_argument
 * thrown by a failed check reaches Python as ValueError through pybind11's standard translation.
 */
#include "core/particle/atomic_bridge_model.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Adds the class to module m and keeps no state of its own, so what Python sees is just the list
// of static methods below.
void bind_atomic_bridge_model(py::module_& m) {
    using zuv::AtomicBridgeModel;

    // No constructor is bound, matching the deleted C++ one, so Python can only call the static
    // methods. The defaults for c and shape_factor are written out again because pybind11 cannot
    // read C++ default arguments, so changing one in the header leaves this one as it was.
    py::class_<AtomicBridgeModel>(m, "AtomicBridgeModel")
        .def_static("eta0", &AtomicBridgeModel::eta0, py::arg("v_swirl"), py::arg("c") = 299792458.0)
        .def_static("bohr_radius_zuv", &AtomicBridgeModel::bohr_radius_zuv, py::arg("r_c"), py::arg("alpha"))
        .def_static("rydberg_energy", &AtomicBridgeModel::rydberg_energy, py::arg("hbar"), py::arg("reduced_mass"),
                    py::arg("a0"))
        .def_static("lambda_zuv", &AtomicBridgeModel::lambda_zuv, py::arg("rho_core"), py::arg("v_swirl"),
                    py::arg("r_c"))
        .def_static("soft_core_potential", &AtomicBridgeModel::soft_core_potential, py::arg("r"), py::arg("Lambda"),
                    py::arg("r_c"))
        .def_static("soft_core_force", &AtomicBridgeModel::soft_core_force, py::arg("r"), py::arg("Lambda"),
                    py::arg("r_c"))
        .def_static("clock_branch_factor", &AtomicBridgeModel::clock_branch_factor, py::arg("sigma"),
                    py::arg("eta0"), py::arg("gamma"))
        .def_static("scalar_clock_potential_linear", &AtomicBridgeModel::scalar_clock_potential_linear,
                    py::arg("sigma"), py::arg("E_R"), py::arg("eta0"), py::arg("gamma"))
        .def_static("orbit_coupling_energy", &AtomicBridgeModel::orbit_coupling_energy, py::arg("sigma"),
                    py::arg("E_R"), py::arg("eta0"), py::arg("anticommutator_value"))
        .def_static("frozen_linear_interaction", &AtomicBridgeModel::frozen_linear_interaction, py::arg("sigma"),
                    py::arg("E_R"), py::arg("eta0"), py::arg("gamma"), py::arg("anticommutator_value"))
        .def_static("pauli_barrier_scale", &AtomicBridgeModel::pauli_barrier_scale, py::arg("rho_f"),
                    py::arg("Gamma0"), py::arg("L"), py::arg("a_cut"), py::arg("shape_factor") = 1.0)
        .def_static("omega_z_from_displacement_gradient", &AtomicBridgeModel::omega_z_from_displacement_gradient,
                    py::arg("Omega"), py::arg("dxi_dz"))
        .def_static("u_theta_uniform_vorticity", &AtomicBridgeModel::u_theta_uniform_vorticity, py::arg("r"),
                    py::arg("omega_z"))
        .def_static("gamma_from_uniform_vorticity", &AtomicBridgeModel::gamma_from_uniform_vorticity, py::arg("r"),
                    py::arg("omega_z"), py::arg("Gamma0"))
        .def_static("helical_packet_gamma", &AtomicBridgeModel::helical_packet_gamma, py::arg("r"), py::arg("phi"),
                    py::arg("z"), py::arg("t"), py::arg("A_gamma"), py::arg("w_r"), py::arg("w_z"), py::arg("v"),
                    py::arg("m"), py::arg("k"), py::arg("omega"));
}
