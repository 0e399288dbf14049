/*
 * Exposes the canonical constant set and its derived formulas to Python through pybind11. The
 * record type is registered first with a read-write attribute per field, then the static-only
 * calculator, whose functions become Python static methods. Keyword defaults for the base
 * constants are read from the C++ getters, and those for values() from a default-constructed
 * record, before the calculator is registered, so a call that omits them uses the same doubles as
 * C++ code does. Failed argument checks throw std::invalid_argument, which pybind11 turns into a
 * Python ValueError.
 */
#include "core/knot_data/canonical_constants.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_canonical_constants(py::module_& m) {
    using zuv::ZUVCanonicalConstants;
    using zuv::ZUVCanonicalValues;

    // Only the default constructor is bound, so Python either builds a record holding the base
    // constants, default rho_f and v_swirl and zeros in every derived field, or receives one
    // filled by values(). Fields are plain writable attributes: changing rho_f or v_swirl on a
    // record does not recompute the fields derived from them.
    py::class_<ZUVCanonicalValues>(m, "ZUVCanonicalValues")
        .def(py::init<>())
        .def_readwrite("c", &ZUVCanonicalValues::c)
        .def_readwrite("hbar", &ZUVCanonicalValues::hbar)
        .def_readwrite("alpha", &ZUVCanonicalValues::alpha)
        .def_readwrite("m_e", &ZUVCanonicalValues::m_e)
        .def_readwrite("e_charge", &ZUVCanonicalValues::e_charge)
        .def_readwrite("rho_f", &ZUVCanonicalValues::rho_f)
        .def_readwrite("v_swirl", &ZUVCanonicalValues::v_swirl)
        .def_readwrite("omega_c", &ZUVCanonicalValues::omega_c)
        .def_readwrite("r_c", &ZUVCanonicalValues::r_c)
        .def_readwrite("gamma_0", &ZUVCanonicalValues::gamma_0)
        .def_readwrite("lambda_c", &ZUVCanonicalValues::lambda_c)
        .def_readwrite("lambda_bar_c", &ZUVCanonicalValues::lambda_bar_c)
        .def_readwrite("rho_E", &ZUVCanonicalValues::rho_E)
        .def_readwrite("rho_m", &ZUVCanonicalValues::rho_m)
        .def_readwrite("rho_core", &ZUVCanonicalValues::rho_core)
        .def_readwrite("rho_horn", &ZUVCanonicalValues::rho_horn)
        .def_readwrite("eta_0", &ZUVCanonicalValues::eta_0)
        .def_readwrite("geometric_gate", &ZUVCanonicalValues::geometric_gate)
        .def_readwrite("swirl_clock", &ZUVCanonicalValues::swirl_clock)
        .def_readwrite("F_swirl_max", &ZUVCanonicalValues::F_swirl_max)
        .def_readwrite("R_infty_zuv", &ZUVCanonicalValues::R_infty_zuv);

    // The Python defaults are the base constants themselves, taken from the
    // getters so the two can never drift apart.
    const double c = ZUVCanonicalConstants::speed_of_light();
    const double hbar = ZUVCanonicalConstants::hbar();
    const double m_e = ZUVCanonicalConstants::electron_mass();
    // Read only for its rho_f and v_swirl, so values() called with no arguments uses 7e-7 and
    // 1093845.63, the struct's own defaults.
    const ZUVCanonicalValues defaults;

    // No constructor is bound, matching the deleted C++ one, so only the static methods are
    // reachable. The defaults are captured as doubles once, when this function runs. Derived
    // inputs such as omega_c, r_c and rho_f have no default and must be passed.
    // horn_envelope_density and core_density_closure take no defaults at all, not even for m_e and
    // c.
    py::class_<ZUVCanonicalConstants>(m, "ZUVCanonicalConstants")
        .def_static("speed_of_light", &ZUVCanonicalConstants::speed_of_light)
        .def_static("hbar", &ZUVCanonicalConstants::hbar)
        .def_static("alpha", &ZUVCanonicalConstants::alpha)
        .def_static("electron_mass", &ZUVCanonicalConstants::electron_mass)
        .def_static("elementary_charge", &ZUVCanonicalConstants::elementary_charge)
        .def_static("epsilon_0", &ZUVCanonicalConstants::epsilon_0)
        .def_static("phi", &ZUVCanonicalConstants::phi)
        .def_static("compton_angular_frequency", &ZUVCanonicalConstants::compton_angular_frequency,
                    py::arg("m_e") = m_e, py::arg("c") = c, py::arg("hbar") = hbar)
        .def_static("reduced_compton_wavelength", &ZUVCanonicalConstants::reduced_compton_wavelength,
                    py::arg("hbar") = hbar, py::arg("m_e") = m_e, py::arg("c") = c)
        .def_static("full_compton_wavelength", &ZUVCanonicalConstants::full_compton_wavelength,
                    py::arg("hbar") = hbar, py::arg("m_e") = m_e, py::arg("c") = c)
        .def_static("core_radius_from_compton_anchor", &ZUVCanonicalConstants::core_radius_from_compton_anchor,
                    py::arg("v_swirl"), py::arg("omega_c"))
        .def_static("circulation_quantum", &ZUVCanonicalConstants::circulation_quantum, py::arg("r_c"),
                    py::arg("v_swirl"))
        .def_static("circulation_quantum_from_v_omega", &ZUVCanonicalConstants::circulation_quantum_from_v_omega,
                    py::arg("v_swirl"), py::arg("omega_c"))
        .def_static("eta0", &ZUVCanonicalConstants::eta0, py::arg("v_swirl"), py::arg("c") = c)
        .def_static("swirl_clock", &ZUVCanonicalConstants::swirl_clock, py::arg("v_norm"), py::arg("c") = c)
        .def_static("swirl_energy_density", &ZUVCanonicalConstants::swirl_energy_density, py::arg("rho_f"),
                    py::arg("v_norm"))
        .def_static("mass_equivalent_density", &ZUVCanonicalConstants::mass_equivalent_density, py::arg("rho_E"),
                    py::arg("c") = c)
        .def_static("horn_envelope_density", &ZUVCanonicalConstants::horn_envelope_density, py::arg("m_e"),
                    py::arg("c"), py::arg("v_swirl"), py::arg("r_c"))
        .def_static("core_density_closure", &ZUVCanonicalConstants::core_density_closure, py::arg("m_e"),
                    py::arg("c"), py::arg("v_swirl"), py::arg("r_c"))
        .def_static("geometric_gate", &ZUVCanonicalConstants::geometric_gate, py::arg("lambda_c"), py::arg("r_c"))
        .def_static("f_swirl_max", &ZUVCanonicalConstants::f_swirl_max, py::arg("hbar"), py::arg("omega_c"),
                    py::arg("r_c"))
        .def_static("rydberg_zuv", &ZUVCanonicalConstants::rydberg_zuv, py::arg("v_swirl"), py::arg("r_c"),
                    py::arg("c") = c)
        .def_static("bare_master_mass_scale", &ZUVCanonicalConstants::bare_master_mass_scale, py::arg("rho_m"),
                    py::arg("r_c"))
        .def_static("values", &ZUVCanonicalConstants::values, py::arg("rho_f") = defaults.rho_f,
                    py::arg("v_swirl") = defaults.v_swirl);
}
