// Python face of the fluid formula set: one module function per formula.
//
// This is the first registration of "compute_vorticity" and
// "compute_helicity"; later registrations add overloads under those names,
// and pybind11 tries them in registration order.
#include <string>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/fluid_dynamics.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

// The three doc-string layouts of this set. pybind11 copies a doc string when
// it registers the function, so the temporaries may end with the call.
std::string indented(const char* text) { return std::string("\n        ") + text + "\n    "; }
// Unlike `indented`, no newline is put in front and the text ends with a newline and a tab, so
// these doc strings start flush on their first line.
std::string tab_closed(const char* text) { return std::string(text) + "\n\t"; }

// The speed of light comes in as a plain double and is stored as the default of `c` when `m.def`
// runs, so a Python call that leaves out `c` uses the value read in `bind_fluid_dynamics`.
void register_fields_and_rates(py::module_& m, double speed_of_light) {
    using zuv::FluidDynamics;
    // This formula is registered under two names: this one needs all three arguments, while
    // `compute_bernoulli_pressure` has defaults for density and far pressure.
    m.def("compute_pressure_field", &FluidDynamics::compute_pressure_field, py::arg("velocity_magnitude"),
          py::arg("rho_ae"), py::arg("P_infinity"),
          indented("Compute Bernoulli pressure field from velocity magnitude:\n"
                   "            P = P_infinity - 0.5 * rho_ae * |v|^2")
              .c_str());
    m.def("compute_velocity_magnitude", &FluidDynamics::compute_velocity_magnitude, py::arg("velocity"),
          indented("Compute magnitude |v| from vector velocity field.").c_str());
    // The caller's list is converted into a fresh sequence, so Python sees no
    // change and gets None back.
    m.def(
        "evolve_positions_euler",
        [](std::vector<zuv::Vec3> positions, const std::vector<zuv::Vec3>& velocity, double dt) {
            // A `velocity` shorter than `positions` makes the C++ call throw
            // `std::invalid_argument`, which pybind11 turns into a Python `ValueError`.
            FluidDynamics::evolve_positions_euler(positions, velocity, dt);
        },
        py::arg("positions"), py::arg("velocity"), py::arg("dt"),
        indented("Euler-step update of particle positions from velocity vectors.").c_str());
    // `grad` must convert to three `Vec3` rows, so a 3×3 nested sequence matches this overload
    // before any later one under the same name.
    m.def("compute_vorticity", &FluidDynamics::compute_vorticity, py::arg("grad"),
          indented("Compute vorticity vector ω = ∇ × v from the velocity gradient tensor.").c_str());
    // Both rate names call the same C++ formula, so changing one changes both.
    m.def("swirl_clock_rate", &FluidDynamics::swirl_clock_rate, py::arg("dv_dx"), py::arg("du_dy"),
          indented("Legacy alias for local_rotation_rate = 0.5 * (dv/dx - du/dy). Not the Canon Swirl-Clock factor.")
              .c_str());
    m.def("local_rotation_rate", &FluidDynamics::local_rotation_rate, py::arg("dv_dx"), py::arg("du_dy"),
          "Local angular rotation rate 0.5 * (dv/dx - du/dy).");
    // When `v_norm` is at or above `c`, the result is clamped to 0 rather than NaN, for example
    // `v_norm = 2c`, giving 1 − 4 = −3, then 0.
    m.def("swirl_clock_factor_from_speed", &FluidDynamics::swirl_clock_factor_from_speed, py::arg("v_norm"),
          py::arg("c") = speed_of_light, "Canon Swirl-Clock factor S_t = sqrt(1 - v^2/c^2).");
    // With `R = 0` the division follows IEEE rules and gives ±inf, or NaN when `V` is also 0.
    m.def("vorticity_from_curvature", &FluidDynamics::vorticity_from_curvature, py::arg("V"), py::arg("R"),
          indented("Vorticity magnitude for curved flow V/R.").c_str());
}

void register_energies(py::module_& m) {
    using zuv::FluidDynamics;
    m.def("vortex_pressure_drop", &FluidDynamics::vortex_pressure_drop, py::arg("rho"), py::arg("c"),
          indented("Pressure drop 0.5 * ρ * c^2 in a vortex core.").c_str());
    m.def("vortex_transverse_pressure_diff", &FluidDynamics::vortex_transverse_pressure_diff, py::arg("rho"),
          py::arg("c"), indented("Transverse pressure difference 0.25 * ρ * c^2.").c_str());
    m.def("swirl_energy", &FluidDynamics::swirl_energy, py::arg("rho"), py::arg("omega"),
          indented("Legacy helper 0.5 * rho * omega^2. Prefer swirl_energy_density_from_speed or "
                   "swirl_tension_energy_density.")
              .c_str());
    m.def("swirl_energy_density_from_speed", &FluidDynamics::swirl_energy_density_from_speed, py::arg("rho"),
          py::arg("v_norm"), "Canon kinetic swirl energy density rho_E = 0.5 * rho * v^2.");
    m.def("swirl_tension_energy_density", &FluidDynamics::swirl_tension_energy_density, py::arg("rho"),
          py::arg("omega"), py::arg("ell"), "Local vorticity/tension surrogate 0.5 * rho * ell^2 * omega^2.");
    // The result is a Python bool, and the comparison is strict: equal energies give False.
    m.def("kairos_energy_trigger", &FluidDynamics::kairos_energy_trigger, py::arg("rho"), py::arg("omega"),
          py::arg("Ce"), indented("Trigger when swirl energy exceeds 0.5 * ρ * Ce^2.").c_str());
}

// `default_rho` is used only as the density default of `compute_bernoulli_pressure`.
void register_integrals(py::module_& m, double default_rho) {
    using zuv::FluidDynamics;
    // This overload returns the double sum `dV Σ v·w`, not a mean, and needs `vorticity` at least
    // as long as `velocity`.
    m.def("compute_helicity", &FluidDynamics::compute_helicity, py::arg("velocity"), py::arg("vorticity"),
          py::arg("dV"), indented("Compute helicity ∑ (v · ω) dV over a discretized field.").c_str());
    m.def("potential_vorticity", &FluidDynamics::potential_vorticity, py::arg("fa"), py::arg("zeta_r"), py::arg("h"),
          indented("Potential vorticity (fa + ζ_r) / h.").c_str());
    // Only `dudx[0]`, `dvdy[1]` and `dwdz[2]` are read, and the absolute sum must be under 1e-8
    // for True.
    m.def("is_incompressible", &FluidDynamics::is_incompressible, py::arg("dudx"), py::arg("dvdy"), py::arg("dwdz"),
          indented("Determine if flow is incompressible by checking that the\n"
                   "        divergence of the velocity field is approximately zero.")
              .c_str());
    // A `dA_field` shorter than `omega_field` raises `ValueError` through the
    // `std::invalid_argument` thrown by `require_partner_length`.
    m.def("circulation_surface_integral", &FluidDynamics::circulation_surface_integral, py::arg("omega_field"),
          py::arg("dA_field"), tab_closed("Circulation as surface integral of vorticity dot area vector.").c_str());
    m.def("enstrophy", &FluidDynamics::enstrophy, py::arg("omega_squared"), py::arg("ds_area"),
          tab_closed("Enstrophy as sum of squared vorticity weighted by area.").c_str());
    // With both defaults left out, `P = 0 − 0.5 ρ v²`, which is negative for any nonzero speed.
    m.def("compute_bernoulli_pressure", &FluidDynamics::compute_bernoulli_pressure, py::arg("velocity_magnitude"),
          py::arg("rho") = default_rho, py::arg("p_inf") = 0.0,
          tab_closed("Compute Bernoulli pressure field from velocity magnitude.").c_str());
    // Ragged rows raise `ValueError`. A grid with fewer than two rows or columns comes back as
    // zero vectors, and an empty list as an empty list.
    m.def("pressure_gradient", &FluidDynamics::pressure_gradient, py::arg("pressure_field"), py::arg("dx") = 1.0,
          py::arg("dy") = 1.0, tab_closed("Compute spatial pressure gradient vector field.").c_str());
}

void register_potential_flow_and_mechanics(py::module_& m) {
    using zuv::FluidDynamics;
    m.def("laplacian_phi", &FluidDynamics::laplacian_phi, py::arg("d2phidx2"), py::arg("d2phidy2"),
          py::arg("d2phidz2"), tab_closed("Compute Laplacian of potential function.").c_str());
    m.def("grad_phi", &FluidDynamics::grad_phi, py::arg("phi_grad"),
          tab_closed("Compute gradient of potential function.").c_str());
    m.def("bernoulli_pressure_potential", &FluidDynamics::bernoulli_pressure_potential, py::arg("velocity_squared"),
          py::arg("V"), tab_closed("Compute Bernoulli pressure from potential flow.").c_str());
    m.def("compute_kinetic_energy", &FluidDynamics::compute_kinetic_energy, py::arg("velocity"), py::arg("rho_ae"),
          tab_closed("Compute kinetic energy E = (1/2) * ρ * ∑ |v|^2.").c_str());
    // The doc string's `2Ωd` is computed as `(omega + omega) d` with exponents kept apart.
    m.def("rossby_number", &FluidDynamics::rossby_number, py::arg("U"), py::arg("omega"), py::arg("d"),
          tab_closed("Rossby number: Ro = U / (2Ωd).").c_str());
    m.def("ekman_number", &FluidDynamics::ekman_number, py::arg("nu"), py::arg("omega"), py::arg("H"),
          tab_closed("Ekman number: Ek = ν / (Ω H²).").c_str());
    // The product is formed with exponents kept apart, so an intermediate overflow does not reach
    // the result unless the mass itself leaves the range.
    m.def("cylinder_mass", &FluidDynamics::cylinder_mass, py::arg("rho"), py::arg("R"), py::arg("H"),
          tab_closed("Cylinder mass: m = ρ π R² H.").c_str());
    m.def("cylinder_inertia", &FluidDynamics::cylinder_inertia, py::arg("mass"), py::arg("R"),
          tab_closed("Moment of inertia: I = (1/2) m R².").c_str());
    m.def("torque", &FluidDynamics::torque, py::arg("inertia"), py::arg("alpha"),
          tab_closed("Torque: τ = I α.").c_str());
}

}  // namespace

// The four groups register distinct names, so their order here does not matter among themselves.
// This function must run before any other registration of `compute_vorticity` or
// `compute_helicity` for its overloads to be tried first.
void bind_fluid_dynamics(py::module_& m) {
    // Defaults taken from the canonical constants once, at registration.
    const double speed_of_light = zuv::ZUVCanonicalConstants::speed_of_light();
    // Only the `rho_f` field of the returned value set is read. The two arguments are passed as
    // written.
    const double default_rho = zuv::ZUVCanonicalConstants::values(7e-7, 1093845.63).rho_f;
    register_fields_and_rates(m, speed_of_light);
    register_energies(m);
    register_integrals(m, default_rho);
    register_potential_flow_and_mechanics(m);
}
