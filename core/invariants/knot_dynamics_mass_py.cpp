// Python face of the knot-level mass models: groups 2 and 5 of bind_knot. The
// nested parameter records get flat Python names; no method has a doc string.
#include "core/invariants/knot_dynamics_py.hpp"

#include <pybind11/stl.h>

#include "core/invariants/invariants.hpp"
#include "core/particle/mass_functional.hpp"
#include "core/particle/xi_model.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

namespace {

// compute_xi(K) and assign_gate(K), each calling the model's own override.
template <class Model>
void def_xi_model(py::module_& m, const char* name) {
    py::class_<Model>(m, name)
        .def(py::init<const typename Model::Params&>(), py::arg("params"))
        .def("compute_xi", &Model::compute_xi, py::arg("K"))
        .def("assign_gate", &Model::assign_gate, py::arg("K"));
}

}  // namespace

// CanonicalConstants, KnotDerived, the Xi models with their parameters,
// MassFunctional.
void register_mass_model_types(py::module_& m) {
    py::class_<CanonicalConstants>(m, "CanonicalConstants")
        .def(py::init<>())
        .def_readwrite("r_c", &CanonicalConstants::r_c)
        .def_readwrite("lambda_c", &CanonicalConstants::lambda_c)
        .def_readwrite("m_e", &CanonicalConstants::m_e)
        .def_readwrite("rho_f", &CanonicalConstants::rho_f)
        .def_readwrite("v_swirl", &CanonicalConstants::v_swirl)
        .def_readwrite("c", &CanonicalConstants::c)
        .def_readwrite("rho_m", &CanonicalConstants::rho_m)
        .def_readwrite("rho_horn", &CanonicalConstants::rho_horn);
    py::class_<KnotDerived>(m, "KnotDerived")
        .def(py::init<>())
        .def_readwrite("gate", &KnotDerived::gate)
        .def_readwrite("gate_factor", &KnotDerived::gate_factor)
        .def_readwrite("xi", &KnotDerived::xi)
        .def_readwrite("mass_ratio", &KnotDerived::mass_ratio)
        .def_readwrite("mass_kg", &KnotDerived::mass_kg)
        .def_readwrite("valid", &KnotDerived::valid)
        .def_readwrite("note", &KnotDerived::note);

    using SimpleParams = SimpleInvariantXiModel::Params;
    py::class_<SimpleParams>(m, "SimpleInvariantXiModelParams")
        .def(py::init<>())
        .def_readwrite("a_k", &SimpleParams::a_k)
        .def_readwrite("a_b", &SimpleParams::a_b)
        .def_readwrite("a_g", &SimpleParams::a_g)
        .def_readwrite("a_vol", &SimpleParams::a_vol)
        .def_readwrite("a_L", &SimpleParams::a_L)
        .def_readwrite("a_chi", &SimpleParams::a_chi);
    def_xi_model<SimpleInvariantXiModel>(m, "SimpleInvariantXiModel");

    using CanonicalParams = ZUVCanonicalXiModel::Params;
    py::class_<CanonicalParams>(m, "ZUVCanonicalXiModelParams")
        .def(py::init<>())
        .def_readwrite("alpha_C", &CanonicalParams::alpha_C)
        .def_readwrite("beta_L", &CanonicalParams::beta_L)
        .def_readwrite("gamma_H", &CanonicalParams::gamma_H)
        .def_readwrite("delta_V", &CanonicalParams::delta_V)
        .def_readwrite("golden_layer", &CanonicalParams::golden_layer)
        .def_readwrite("use_crossing_number_as_C", &CanonicalParams::use_crossing_number_as_C)
        .def_readwrite("use_writhe_as_H", &CanonicalParams::use_writhe_as_H);
    def_xi_model<ZUVCanonicalXiModel>(m, "ZUVCanonicalXiModel");

    // `model` takes the simple model only: the canonical one, registered
    // without a common base, is refused by the argument conversion.
    py::class_<MassFunctional>(m, "MassFunctional")
        .def(py::init<const CanonicalConstants&>(), py::arg("constants") = CanonicalConstants{})
        .def("baseline_mass_from_ropelength", &MassFunctional::baseline_mass_from_ropelength, py::arg("L_tot"))
        .def("baseline_mass_from_horn_ropelength", &MassFunctional::baseline_mass_from_horn_ropelength,
             py::arg("L_tot"))
        .def("bare_master_mass_scale", &MassFunctional::bare_master_mass_scale)
        .def("gate_factor", &MassFunctional::gate_factor, py::arg("G"))
        .def(
            "evaluate",
            [](const MassFunctional& functional, const KnotInvariants& K, const SimpleInvariantXiModel& model) {
                return functional.evaluate(K, model);
            },
            py::arg("K"), py::arg("model"))
        .def(
            "evaluate_electron_normalized",
            [](const MassFunctional& functional, const KnotInvariants& K, const SimpleInvariantXiModel& model) {
                return functional.evaluate_electron_normalized(K, model);
            },
            py::arg("K"), py::arg("model"));
}

// Group 5 registers no names yet.
void register_mass_predictions(py::module_& /*m*/) {}

}  // namespace zuv::knot_py
