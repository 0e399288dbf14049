/*
 * Makes the tension, coupling and spring scales callable from Python as static methods of one
 * class, each argument named as in C++. A failed check raises ValueError through pybind11's
 * translation of std::invalid_argument.
 */
#include "core/particle/zuv_tension_scales.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Only registers functions on `m`; nothing is computed at import.
void bind_zuv_tension_scales(py::module_& m) {
    using zuv::ZUVTensionScales;

    // pybind11 cannot see C++ default arguments, so the three spring methods restate n = 2.0 here;
    // change it together with the C++ defaults. No constructor is bound, matching the deleted C++
    // one.
    py::class_<ZUVTensionScales>(m, "ZUVTensionScales")
        .def_static("F_swirl_max", &ZUVTensionScales::F_swirl_max, py::arg("hbar"), py::arg("omega_c"),
                    py::arg("r_c"))
        .def_static("F_gr_max", &ZUVTensionScales::F_gr_max, py::arg("c"), py::arg("G"))
        .def_static("gravitational_fine_structure", &ZUVTensionScales::gravitational_fine_structure, py::arg("G"),
                    py::arg("m_e"), py::arg("hbar"), py::arg("c"))
        .def_static("tension_ratio_from_couplings", &ZUVTensionScales::tension_ratio_from_couplings,
                    py::arg("alpha_g"), py::arg("alpha"))
        .def_static("coulomb_force_at_core", &ZUVTensionScales::coulomb_force_at_core, py::arg("e_charge"),
                    py::arg("epsilon_0"), py::arg("r_c"))
        .def_static("electron_spring_constant", &ZUVTensionScales::electron_spring_constant,
                    py::arg("F_swirl_max"), py::arg("r_c"), py::arg("n") = 2.0)
        .def_static("electron_spring_frequency", &ZUVTensionScales::electron_spring_frequency,
                    py::arg("F_swirl_max"), py::arg("r_c"), py::arg("m_e"), py::arg("n") = 2.0)
        .def_static("electron_spring_energy", &ZUVTensionScales::electron_spring_energy, py::arg("F_swirl_max"),
                    py::arg("r_c"), py::arg("n") = 2.0)
        .def_static("rydberg_from_zuv", &ZUVTensionScales::rydberg_from_zuv, py::arg("v_swirl"), py::arg("r_c"),
                    py::arg("c"))
        .def_static("swirl_impedance", &ZUVTensionScales::swirl_impedance, py::arg("P_K"), py::arg("v_K"))
        .def_static("dimensionless_stiffness_ratio", &ZUVTensionScales::dimensionless_stiffness_ratio,
                    py::arg("P_K"), py::arg("V_K"), py::arg("hbar"), py::arg("omega"));
}
