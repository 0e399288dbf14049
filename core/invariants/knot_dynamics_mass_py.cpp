// Python face of the knot-level mass models: groups 2 and 5 of bind_knot. The
// nested parameter records get flat Python names; no method has a doc string.
#include "core/common/py_boundary.hpp"
#include "core/invariants/knot_dynamics_py.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/invariants/invariants.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/particle/knot_particle_model.hpp"
#include "core/particle/mass_functional.hpp"
#include "core/particle/xi_model.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

namespace {

// compute_xi(K) and assign_gate(K), each calling the model's own override.
template <class Model>
void def_xi_model(py::module_& m, const char* name) {
    // Each instantiation registers its own Python type with no declared base, so pybind11 treats
    // the two Xi models as unrelated classes. The constructor has no default, so Python must
    // always pass a params record.
    py::class_<Model>(m, name)
        .def(py::init<const typename Model::Params&>(), py::arg("params"))
        .def("compute_xi", &Model::compute_xi, py::arg("K"))
        .def("assign_gate", &Model::assign_gate, py::arg("K"));
}

// The evaluations of group 5 that build their Xi model from `params` for the
// one call.
template <class Model>
KnotDerived evaluate_one(const KnotInvariants& K, const typename Model::Params& params,
                         const CanonicalConstants& constants) {
    // A fresh model is built from `params` on every call and destroyed when evaluate_single_knot
    // returns, so two calls with different records never share a model.
    return evaluate_single_knot(K, Model(params), constants);
}

// The dataset counterpart of evaluate_one: one model, built once from `params`, serves the whole
// dataset in a single call.
template <class Model>
std::vector<KnotReportRow> evaluate_all(const std::vector<KnotState>& dataset, const typename Model::Params& params,
                                        const CanonicalConstants& constants) {
    // Unlike evaluate_one, this call also receives python_interrupt_poll(), the same poll that
    // this unit hands to the particle predictors.
    return evaluate_knot_dataset(dataset, Model(params), constants, python_interrupt_poll());
}

}  // namespace

// CanonicalConstants, KnotDerived, the Xi models with their parameters,
// MassFunctional, KnotState, KnotReportRow, KnotPrediction, the knot particle
// model with its parameters.
void register_mass_model_types(py::module_& m) {
    // Every constant is writable, so a caller can change one field of a default-built record and
    // pass it as `constants` to MassFunctional or to the four evaluate functions of group 5.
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
    // All fields are writable, so Python can build a record by hand and pass it as `D` to
    // make_knot_report_row.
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
    // The record is registered before its model, so the model's constructor signature, produced
    // when def_xi_model runs, shows it as SimpleInvariantXiModelParams rather than as the C++
    // type.
    py::class_<SimpleParams>(m, "SimpleInvariantXiModelParams")
        .def(py::init<>())
        .def_readwrite("a_k", &SimpleParams::a_k)
        .def_readwrite("a_b", &SimpleParams::a_b)
        .def_readwrite("a_g", &SimpleParams::a_g)
        .def_readwrite("a_vol", &SimpleParams::a_vol)
        .def_readwrite("a_L", &SimpleParams::a_L)
        .def_readwrite("a_chi", &SimpleParams::a_chi);
    // This is the only Xi model that MassFunctional.evaluate and evaluate_electron_normalized
    // accept.
    def_xi_model<SimpleInvariantXiModel>(m, "SimpleInvariantXiModel");

    using CanonicalParams = ZUVCanonicalXiModel::Params;
    // This is a separate C++ type from SimpleParams, so a record of one kind passed where the
    // other is expected fails argument conversion with a TypeError.
    py::class_<CanonicalParams>(m, "ZUVCanonicalXiModelParams")
        .def(py::init<>())
        .def_readwrite("alpha_C", &CanonicalParams::alpha_C)
        .def_readwrite("beta_L", &CanonicalParams::beta_L)
        .def_readwrite("gamma_H", &CanonicalParams::gamma_H)
        .def_readwrite("delta_V", &CanonicalParams::delta_V)
        .def_readwrite("golden_layer", &CanonicalParams::golden_layer)
        .def_readwrite("use_crossing_number_as_C", &CanonicalParams::use_crossing_number_as_C)
        .def_readwrite("use_writhe_as_H", &CanonicalParams::use_writhe_as_H);
    // Python uses a canonical model instance only through its own compute_xi and assign_gate,
    // because the canonical evaluations of group 5 take its params record instead of a model.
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
                // The functional is taken by const reference, so evaluating leaves the Python
                // MassFunctional unchanged and one instance can serve any number of knots.
                return functional.evaluate(K, model);
            },
            py::arg("K"), py::arg("model"))
        .def(
            "evaluate_electron_normalized",
            [](const MassFunctional& functional, const KnotInvariants& K, const SimpleInvariantXiModel& model) {
                // This has the same arguments and the same model restriction as evaluate, but
                // forwards to the electron-normalized evaluation.
                return functional.evaluate_electron_normalized(K, model);
            },
            py::arg("K"), py::arg("model"));

    // `derived` reads as a copy: a reference into the optional would dangle
    // once the field is emptied or refilled. `inv` is a plain member and reads
    // as a reference into the state.
    py::class_<KnotState> state(m, "KnotState");
    // pybind11's def_readwrite getters return with reference_internal, so a Python handle to `inv`
    // keeps its KnotState alive, and edits made through that handle change the state.
    state.def(py::init<>())
        .def_readwrite("inv", &KnotState::inv)
        .def_readwrite("contact_score", &KnotState::contact_score)
        .def_readwrite("hopf_like_score", &KnotState::hopf_like_score)
        .def_readwrite("energy_score", &KnotState::energy_score);
    // The getter hands back a copy, so editing a field of state.derived in Python leaves the state
    // unchanged. To change it, assign the whole value back.
    def_readwrite_copy(state, "derived", &KnotState::derived);
    // This is the flat row that the two dataset evaluations return in a list and that
    // make_knot_report_row returns singly. All of its fields are writable.
    py::class_<KnotReportRow>(m, "KnotReportRow")
        .def(py::init<>())
        .def_readwrite("name", &KnotReportRow::name)
        .def_readwrite("k", &KnotReportRow::k)
        .def_readwrite("b", &KnotReportRow::b)
        .def_readwrite("g", &KnotReportRow::g)
        .def_readwrite("vol_h", &KnotReportRow::vol_h)
        .def_readwrite("L_tot", &KnotReportRow::L_tot)
        .def_readwrite("gate", &KnotReportRow::gate)
        .def_readwrite("xi", &KnotReportRow::xi)
        .def_readwrite("mass_ratio", &KnotReportRow::mass_ratio)
        .def_readwrite("mass_kg", &KnotReportRow::mass_kg);
    // It carries the same figures as KnotDerived, except for `valid`.
    py::class_<KnotPrediction>(m, "KnotPrediction")
        .def(py::init<>())
        .def_readwrite("gate", &KnotPrediction::gate)
        .def_readwrite("gate_factor", &KnotPrediction::gate_factor)
        .def_readwrite("xi", &KnotPrediction::xi)
        .def_readwrite("mass_ratio", &KnotPrediction::mass_ratio)
        .def_readwrite("mass_kg", &KnotPrediction::mass_kg)
        .def_readwrite("note", &KnotPrediction::note);
    using ParticleParams = KnotParticleModel::Params;
    // It shares its first five coefficient names with SimpleInvariantXiModelParams but has a_wr
    // and a_sep in place of a_chi. Because it is a distinct type, the two records cannot be used
    // in place of each other.
    py::class_<ParticleParams>(m, "KnotParticleModelParams")
        .def(py::init<>())
        .def_readwrite("a_k", &ParticleParams::a_k)
        .def_readwrite("a_b", &ParticleParams::a_b)
        .def_readwrite("a_g", &ParticleParams::a_g)
        .def_readwrite("a_vol", &ParticleParams::a_vol)
        .def_readwrite("a_L", &ParticleParams::a_L)
        .def_readwrite("a_wr", &ParticleParams::a_wr)
        .def_readwrite("a_sep", &ParticleParams::a_sep);
    // The default `params` is turned into a Python object once, when this line runs, so
    // KnotParticleModel() with no argument starts from a default-built record.
    py::class_<KnotParticleModel>(m, "KnotParticleModel")
        .def(py::init<const ParticleParams&>(), py::arg("params") = ParticleParams{})
        .def("assign_gate", &KnotParticleModel::assign_gate, py::arg("K"))
        .def("compute_xi", &KnotParticleModel::compute_xi, py::arg("K"))
        .def("predict", &KnotParticleModel::predict, py::arg("K"));
}

// The two predictors, the report row and the single and dataset evaluations.
// Default records are built here once and shared by every call that omits
// them.
void register_mass_predictions(py::module_& m) {
    using ParticleParams = KnotParticleModel::Params;
    // py::cast moves each temporary into a new Python-owned instance that outlives this function.
    // The cast needs the class to be registered already, which group 2 does before bind_knot calls
    // this group.
    const py::object particle_params = py::cast(ParticleParams{});
    const py::object simple_params = py::cast(SimpleInvariantXiModel::Params{});
    const py::object canonical_params = py::cast(ZUVCanonicalXiModel::Params{});
    // This one constants object is the default of all four evaluate functions below.
    const py::object constants = py::cast(CanonicalConstants{});

    // The lambda's parameters must follow the order in which the helper appends the names: block
    // and params first, then knot_name through exclude_window. If the orders differed, values
    // would be bound to the wrong names.
    def_with_catalogue_arguments(
        m, "predict_particle_from_fourier_block",
        [](const FourierBlock& block, const ParticleParams& params, const std::string& knot_name,
           std::int32_t crossing_number, std::int32_t braid_index, std::int32_t seifert_genus, std::int32_t chirality,
           bool hyperbolic, double hyperbolic_volume, std::int32_t nsamples, std::optional<std::int32_t> exclude_window) {
            // The block is already in memory, so unlike the .fseries variant this call is not
            // wrapped in call_with_file_io. The poll is appended as the last argument.
            return predict_particle_from_fourier_block(block, params, knot_name, crossing_number, braid_index,
                                                       seifert_genus, chirality, hyperbolic, hyperbolic_volume,
                                                       nsamples, exclude_window, python_interrupt_poll());
        },
        "Predict particle quantities directly from a Fourier block and optional metadata.", py::arg("block"),
        py::arg("params") = particle_params);
    // This has the same catalogue tail as the block variant, with a path in front of params.
    def_with_catalogue_arguments(
        m, "predict_particle_from_fseries",
        // `params` by value: the file is read while other threads may run.
        [](const PathArg& path, ParticleParams params, const std::string& knot_name, std::int32_t crossing_number,
           std::int32_t braid_index, std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
           double hyperbolic_volume, std::int32_t nsamples, std::optional<std::int32_t> exclude_window) {
            // The inner lambda captures the outer lambda's arguments by reference, and they stay
            // alive until call_with_file_io returns its result.
            return call_with_file_io([&] {
                // Reading and predicting happen in one native call, so the whole prediction runs
                // inside the file-I/O wrapper.
                return predict_particle_from_fseries(path, params, knot_name, crossing_number, braid_index,
                                                     seifert_genus, chirality, hyperbolic, hyperbolic_volume,
                                                     nsamples, exclude_window, python_interrupt_poll());
            });
        },
        "Predict particle quantities from a .fseries file using its largest Fourier block.", py::arg("path"),
        py::arg("params") = particle_params);
    // Bound directly with no wrapper, because building a row reads no file and takes no poll.
    m.def("make_knot_report_row", &make_knot_report_row, py::arg("K"), py::arg("D"),
          "Create a compact report row from invariants and derived quantities.");
    // An explicit `params` replaces the shared default for that call only; leaving it out uses the
    // default-built SimpleInvariantXiModelParams.
    m.def("evaluate_single_knot", &evaluate_one<SimpleInvariantXiModel>, py::arg("K"),
          py::arg("params") = simple_params, py::arg("constants") = constants,
          "Evaluate one knot using SimpleInvariantXiModel and canonical constants.");
    // This needs a ZUVCanonicalXiModelParams record; argument conversion refuses a
    // SimpleInvariantXiModelParams here.
    m.def("evaluate_single_knot_zuv_canonical", &evaluate_one<ZUVCanonicalXiModel>, py::arg("K"),
          py::arg("params") = canonical_params, py::arg("constants") = constants,
          "Evaluate one knot using ZUVCanonicalXiModel and canonical constants.");
    // The dataset is copied into native states: the caller's states keep
    // their derived blocks.
    m.def("evaluate_knot_dataset", &evaluate_all<SimpleInvariantXiModel>, py::arg("dataset"),
          py::arg("params") = simple_params, py::arg("constants") = constants,
          "Evaluate a dataset of KnotState entries into report rows.");
    // The canonical counterpart of evaluate_knot_dataset, with the same copy of the dataset and
    // the same shared constants default.
    m.def("evaluate_knot_dataset_zuv_canonical", &evaluate_all<ZUVCanonicalXiModel>, py::arg("dataset"),
          py::arg("params") = canonical_params, py::arg("constants") = constants,
          "Evaluate a dataset of KnotState entries using ZUVCanonicalXiModel.");
}

}  // namespace zuv::knot_py
