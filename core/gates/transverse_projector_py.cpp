/*
 * Exposes the transverse-projector API to Python under its C++ names: the convention enumeration,
 * a read-only result record and the static functions. Only evaluate takes keyword arguments; the
 * other functions are called with positional arguments only.
 */
#include "core/gates/transverse_projector.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// The enumeration is registered first, because pybind11 converts the Custom default given to
// evaluate below through the registered enum type.
void bind_transverse_projector(py::module_& m) {
    using zuv::RopelengthConvention;
    using zuv::TransverseProjectorAPI;
    using zuv::TransverseProjectorResult;

    py::enum_<RopelengthConvention>(m, "RopelengthConvention")
        .value("HighRes", RopelengthConvention::HighRes)
        .value("Dovrel", RopelengthConvention::Dovrel)
        .value("Custom", RopelengthConvention::Custom);

    // No constructor is bound, so Python gets a result only from evaluate. The fields are
    // read-only, so the record stays as computed.
    py::class_<TransverseProjectorResult>(m, "TransverseProjectorResult")
        .def_readonly("projector_sphere_integral", &TransverseProjectorResult::projector_sphere_integral)
        .def_readonly("R0", &TransverseProjectorResult::R0)
        .def_readonly("rop_rad", &TransverseProjectorResult::rop_rad)
        .def_readonly("delta_micro", &TransverseProjectorResult::delta_micro)
        .def_readonly("R_ZUV", &TransverseProjectorResult::R_ZUV)
        .def_readonly("twist_bound_rhs", &TransverseProjectorResult::twist_bound_rhs)
        .def_readonly("twist_bound_ok", &TransverseProjectorResult::twist_bound_ok)
        .def_readonly("convention_mixed", &TransverseProjectorResult::convention_mixed)
        .def_readonly("message", &TransverseProjectorResult::message);

    // The class has no constructor on either side and only holds static functions. evaluate's
    // convention defaults to Custom. A single convention is never mixed, so the default only fills
    // the argument.
    py::class_<TransverseProjectorAPI>(m, "TransverseProjectorAPI")
        .def_static("high_res_ld", &TransverseProjectorAPI::high_res_ld)
        .def_static("dovrel_ld", &TransverseProjectorAPI::dovrel_ld)
        .def_static("projector_sphere_integral", &TransverseProjectorAPI::projector_sphere_integral)
        .def_static("leading_response_R0", &TransverseProjectorAPI::leading_response_R0)
        .def_static("rop_rad_from_ld", &TransverseProjectorAPI::rop_rad_from_ld)
        .def_static("R0_from_rop_rad", &TransverseProjectorAPI::R0_from_rop_rad)
        .def_static("delta_micro_plus", &TransverseProjectorAPI::delta_micro_plus)
        .def_static("R_ZUV", &TransverseProjectorAPI::R_ZUV)
        .def_static("twist_energy_bound_rhs", &TransverseProjectorAPI::twist_energy_bound_rhs)
        .def_static("twist_bound_satisfied", &TransverseProjectorAPI::twist_bound_satisfied)
        .def_static("conventions_mixed", &TransverseProjectorAPI::conventions_mixed)
        .def_static("evaluate", &TransverseProjectorAPI::evaluate, py::arg("L_over_D"), py::arg("c_kappa"),
                    py::arg("I_kappa2"), py::arg("c_Omega"), py::arg("I_Omega2"), py::arg("c_C"),
                    py::arg("C_contact"), py::arg("SL"), py::arg("Wr"),
                    py::arg("convention") = RopelengthConvention::Custom);
}
