/*
 * Exposes the ideal-knot regime diagnostic to Python: the regime enumeration, a read-only result
 * record and the API's static formulas. evaluate and classify_regime accept keywords with
 * defaults, kkt_residual 0 and order_one the same kOrderOne threshold evaluate uses, so
 * classify_regime(e_k, e_s) from Python agrees with the regime evaluate reports for those ratios.
 */
#include "core/common/py_boundary.hpp"
#include "core/invariants/ideal_knot_regime.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_ideal_knot_regime(py::module_& m) {
    using zuv::IdealKnotRegimeAPI;
    using zuv::IdealKnotRegimeResult;
    using zuv::KnotRegime;

    // These values also stay inside the enumeration; nothing puts Compact or Slender at module
    // level.
    py::enum_<KnotRegime>(m, "KnotRegime")
        .value("Compact", KnotRegime::Compact)
        .value("Slender", KnotRegime::Slender)
        .value("Indeterminate", KnotRegime::Indeterminate);

    // No constructor is bound, so Python gets results only from IdealKnotRegimeAPI.evaluate.
    py::class_<IdealKnotRegimeResult>(m, "IdealKnotRegimeResult")
        .def_readonly("epsilon_kappa", &IdealKnotRegimeResult::epsilon_kappa)
        .def_readonly("epsilon_sep", &IdealKnotRegimeResult::epsilon_sep)
        .def_readonly("regime", &IdealKnotRegimeResult::regime)
        .def_readonly("helicity_moffatt_ricca", &IdealKnotRegimeResult::helicity_moffatt_ricca)
        .def_readonly("kkt_residual", &IdealKnotRegimeResult::kkt_residual)
        .def_readonly("lia_kam_excluded", &IdealKnotRegimeResult::lia_kam_excluded)
        .def_readonly("message", &IdealKnotRegimeResult::message);

    // The single-purpose formulas take their arguments by position only.
    py::class_<IdealKnotRegimeAPI>(m, "IdealKnotRegimeAPI")
        .def_static("epsilon_kappa", &IdealKnotRegimeAPI::epsilon_kappa)
        .def_static("epsilon_sep", &IdealKnotRegimeAPI::epsilon_sep)
        .def_static("classify_regime", &IdealKnotRegimeAPI::classify_regime, py::arg("eps_kappa"), py::arg("eps_sep"),
                    py::arg("order_one") = IdealKnotRegimeAPI::kOrderOne)
        .def_static("moffatt_ricca_helicity", &IdealKnotRegimeAPI::moffatt_ricca_helicity)
        .def_static("evaluate", &IdealKnotRegimeAPI::evaluate, py::arg("a_core"), py::arg("kappa_max"),
                    py::arg("d_sep"), py::arg("gamma"), py::arg("writhe"), py::arg("twist"),
                    py::arg("kkt_residual") = 0.0)
        .def_static("regime_name", &IdealKnotRegimeAPI::regime_name);
}
