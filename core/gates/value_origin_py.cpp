/*
 * Exposes the value-origin audits to Python under their C++ names: the origin enumeration, two
 * read-only records and the static functions. Neither record binds a constructor. Python gets a
 * CanonicalValue only from make_canonical_value and a SnapshotCompareResult only from
 * compare_fmax_snapshot_to_recomputed.
 */
#include "core/gates/value_origin.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// The enumeration is registered before the records and functions, because the origin field, the
// origin argument and origin_name's parameter are converted through it.
void bind_value_origin(py::module_& m) {
    using zuv::CanonicalValue;
    using zuv::SnapshotCompareResult;
    using zuv::ValueOrigin;
    using zuv::ValueOriginAPI;

    // The Python names map to the same int32 values as in C++: 0, 1 and 2 in this order.
    py::enum_<ValueOrigin>(m, "ValueOrigin")
        .value("CanonicalSnapshot", ValueOrigin::CanonicalSnapshot)
        .value("Recomputed", ValueOrigin::Recomputed)
        .value("CalibratedInput", ValueOrigin::CalibratedInput);

    // The fields are read-only, so a value's name, number, origin and figure count stay as
    // make_canonical_value set them. significant_figures is -1 when not stated.
    py::class_<CanonicalValue>(m, "CanonicalValue")
        .def_readonly("name", &CanonicalValue::name)
        .def_readonly("value", &CanonicalValue::value)
        .def_readonly("origin", &CanonicalValue::origin)
        .def_readonly("significant_figures", &CanonicalValue::significant_figures);

    // residual is |recomputed − snapshot|, left for the caller to judge. snapshot_unchanged
    // reports that the snapshot was set beside the recomputed force rather than replaced by it.
    py::class_<SnapshotCompareResult>(m, "SnapshotCompareResult")
        .def_readonly("snapshot", &SnapshotCompareResult::snapshot)
        .def_readonly("recomputed", &SnapshotCompareResult::recomputed)
        .def_readonly("residual", &SnapshotCompareResult::residual)
        .def_readonly("snapshot_unchanged", &SnapshotCompareResult::snapshot_unchanged);

    // rel_tol defaults to 0, so a call without it asks that each of the four before/after pairs be
    // exactly equal: a finite |before − after| must be <= 0. significant_figures defaults to -1,
    // meaning not stated. The four fmax_rydberg arguments have no defaults, and any of them not >
    // 0 gives NaN.
    py::class_<ValueOriginAPI>(m, "ValueOriginAPI")
        .def_static("origin_name", &ValueOriginAPI::origin_name)
        .def_static("fmax_snapshot", &ValueOriginAPI::fmax_snapshot)
        .def_static("fmax_recompute_from_primitives", &ValueOriginAPI::fmax_recompute_from_primitives)
        .def_static("fmax_rydberg_16pi2", &ValueOriginAPI::fmax_rydberg_16pi2, py::arg("hbar"), py::arg("R_infty"),
                    py::arg("c"), py::arg("alpha"))
        .def_static("fmax_rydberg_32pi2", &ValueOriginAPI::fmax_rydberg_32pi2, py::arg("hbar"), py::arg("R_infty"),
                    py::arg("c"), py::arg("alpha"))
        .def_static("compare_fmax_snapshot_to_recomputed", &ValueOriginAPI::compare_fmax_snapshot_to_recomputed)
        .def_static("bare_mass_ratio_from_dimensionless_length",
                    &ValueOriginAPI::bare_mass_ratio_from_dimensionless_length, py::arg("L_tot"))
        .def_static("bare_mass_from_dimensionless_length", &ValueOriginAPI::bare_mass_from_dimensionless_length,
                    py::arg("L_tot"), py::arg("m_e"))
        .def_static("rho_f_two_sigfig", &ValueOriginAPI::rho_f_two_sigfig, py::arg("rho_f"))
        .def_static("rho_f_is_two_sigfig_calibration", &ValueOriginAPI::rho_f_is_two_sigfig_calibration,
                    py::arg("rho_f"))
        .def_static("rho_eff_rescale_preserves_calibrated_primitives",
                    &ValueOriginAPI::rho_eff_rescale_preserves_calibrated_primitives, py::arg("v_swirl_before"),
                    py::arg("omega_c_before"), py::arg("r_c_before"), py::arg("gamma_0_before"),
                    py::arg("v_swirl_after"), py::arg("omega_c_after"), py::arg("r_c_after"),
                    py::arg("gamma_0_after"), py::arg("rel_tol") = 0.0)
        .def_static("reject_qel_line_inertia_as_rho_f_derivation",
                    &ValueOriginAPI::reject_qel_line_inertia_as_rho_f_derivation, py::arg("proposed_kg_per_m"),
                    py::arg("proposed_rho_f_kg_per_m3"))
        .def_static("make_canonical_value", &ValueOriginAPI::make_canonical_value, py::arg("name"),
                    py::arg("value"), py::arg("origin"), py::arg("significant_figures") = -1);
}
