// Python face of the multisector fitter: four classes of static methods, in
// this order, MultisectorFitter (the four methods older callers use, and the
// only ones with doc strings), NodeAnalyzer, TraceFormula and
// MultisectorFitterV2. The two fitter classes are registered here; the other
// two by their sibling units.
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/multisector_fitter_py.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

using namespace zuv::multisector_py;  // the shared intake of the sibling units
using zuv::ComplexArray;
using zuv::DoubleArray;
using zuv::Int32Array;
using zuv::Int64Array;
using zuv::MultisectorFitterV2;

// A batch holds len(truncation_values)·len(t_values) doubles.
constexpr std::size_t kMaxBatchValues = std::size_t{1} << 27;

// A method over t_values and the sector arrays: checks in the fixed order,
// then one call of `core` with the filled options.
template <class Core>
auto multisector_method(std::string method, const char* match, Core core) {
    // The returned lambda owns its method name and takes the same nine arguments for both classes.
    // The checks all run before eval_options is built, so an unknown completion_mode is only met
    // inside the core, after every shape check has passed. `match` picks the wording of length
    // errors: kSameLengthAs for the older class, kMustMatch for V2.
    return [method = std::move(method), match, core](const DoubleArray& t_values, const Int32Array& sectors,
                                                     const DoubleArray& thetas, const Weights& sector_weights,
                                                     double ell_trefoil, std::uint64_t truncation_M,
                                                     std::int32_t completion_mode, double alpha, double beta) {
        require_1d_each(method, {{t_values, "t_values"}, {sectors, "sectors"}, {thetas, "thetas"}});
        // This is the check the core relies on for thetas holding m entries; m is then
        // count_of(sectors).
        require_length(method, "thetas", match, "sectors", thetas.size(), sectors.size());
        // Weights are checked last, so a thetas mismatch is reported ahead of a bad sector_weights
        // length.
        const double* weights = optional_weights(sector_weights, method, "sector_weights", match,
                                                 "sectors", sectors.size());
        // The core's result vector, complex or real depending on `core`, becomes a NumPy array
        // through to_numpy.
        return zuv::to_numpy(core(t_values.data(), count_of(t_values), sectors.data(), count_of(sectors),
                                  thetas.data(), weights,
                                  eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta),
                                  zuv::python_interrupt_poll()));
    };
}

// Gives both classes the same keyword names and defaults: sector_weights None and completion_mode
// 0, which is C = 1, with alpha and beta 0. `extra` carries the doc string that the older class
// adds.
template <class Class, class Method, class... Extra>
void def_multisector(Class& cls, const char* name, Method&& method, const Extra&... extra) {
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("sectors"), py::arg("thetas"),
                   py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"), py::arg("truncation_M"),
                   py::arg("completion_mode") = 0, py::arg("alpha") = 0.0, py::arg("beta") = 0.0, extra...);
}

// A method over t_values and one sector (ν, θ).
template <class Core>
auto sector_method(std::string method, Core core) {
    // Only t_values is checked. completion_mode, alpha and beta still go into the options, but a
    // sector reads none of them, so any mode is accepted.
    return [method = std::move(method), core](const DoubleArray& t_values, std::int32_t nu, double theta_nu,
                                              double ell_trefoil, std::uint64_t truncation_M,
                                              std::int32_t completion_mode, double alpha, double beta) {
        require_1d_each(method, {{t_values, "t_values"}});
        return zuv::to_numpy(core(t_values.data(), count_of(t_values), nu, theta_nu,
                                  eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta),
                                  zuv::python_interrupt_poll()));
    };
}

// Unlike def_multisector there is no `extra`, so sector methods carry no doc string.
template <class Class, class Method>
void def_sector(Class& cls, const char* name, Method&& method) {
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("nu"), py::arg("theta_nu"),
                   py::arg("ell_trefoil"), py::arg("truncation_M"), py::arg("completion_mode") = 0,
                   py::arg("alpha") = 0.0, py::arg("beta") = 0.0);
}

// Truncation counts from an int64 array: a negative count would be read as
// about 2^64 terms, and the batch's size is bounded before anything is allocated.
std::vector<std::uint64_t> batch_truncations(const Int64Array& truncation_values, std::size_t n) {
    const std::size_t count = count_of(truncation_values);
    // Dividing instead of multiplying count·n keeps the bound from overflowing, and count 0 skips
    // the division and gives an empty batch. With 4 truncations, n may be at most 2^27/4 =
    // 33554432.
    if (count != 0 && n > kMaxBatchValues / count) {
        throw std::invalid_argument(
            "evaluate_multisector_abs_batch_M: len(truncation_values)*len(t_values) must be at most 134217728");
    }
    // Allocated only after the size bound has held.
    std::vector<std::uint64_t> truncations(count);
    const std::int64_t* values = truncation_values.data();
    for (std::size_t r = 0; r < count; ++r) {
        // Each value is checked before the unsigned cast, which would otherwise turn −1 into 2^64
        // − 1 terms.
        if (values[r] < 0) {
            throw std::invalid_argument("evaluate_multisector_abs_batch_M: truncation_values must be non-negative");
        }
        truncations[r] = static_cast<std::uint64_t>(values[r]);
    }
    return truncations;
}

// The checks run in this order: one dimension of the four arrays, thetas against sectors, the
// batch bound and the signs of truncation_values, then sector_weights. A negative truncation is
// therefore reported before a bad weights length.
DoubleArray evaluate_batch(const DoubleArray& t_values, const Int32Array& sectors, const DoubleArray& thetas,
                           const Weights& sector_weights, double ell_trefoil, const Int64Array& truncation_values,
                           std::int32_t completion_mode, double alpha, double beta) {
    const std::string method = "evaluate_multisector_abs_batch_M";
    require_1d_each(method, {{t_values, "t_values"},
                             {sectors, "sectors"},
                             {thetas, "thetas"},
                             {truncation_values, "truncation_values"}});
    // The batch exists only in V2, so it always uses the kMustMatch wording.
    require_length(method, "thetas", kMustMatch, "sectors", thetas.size(), sectors.size());
    const std::size_t n = count_of(t_values);
    const std::vector<std::uint64_t> truncations = batch_truncations(truncation_values, n);
    const double* weights = optional_weights(sector_weights, method, "sector_weights", kMustMatch,
                                             "sectors", sectors.size());
    const std::vector<double> moduli = MultisectorFitterV2::evaluateMultisectorAbsBatchM(
        t_values.data(), n, sectors.data(), count_of(sectors), thetas.data(), weights, ell_trefoil,
        truncations.data(), truncations.size(), completion_mode, alpha, beta, zuv::python_interrupt_poll());
    // The (K, n) array is laid out row by row, so row r starts at r·n exactly as in the flat
    // vector, and one memcpy of K·n doubles fills it; with K = 3 and n = 1000 that is 3000
    // doubles.
    DoubleArray out({static_cast<py::ssize_t>(truncations.size()), static_cast<py::ssize_t>(n)});
    // When K or n is 0 there is nothing to copy, and no data pointer is passed to memcpy.
    if (!moduli.empty()) {
        std::memcpy(out.mutable_data(), moduli.data(), moduli.size() * sizeof(double));
    }
    return out;
}

// The weights of an objective after its checks, which run in the fixed order:
// one dimension of t_values, sectors, thetas, target_nodes; thetas against
// sectors; then sector_weights and node_weights, each checked.
struct ObjectiveWeights {
    // Each pointer is what optional_weights returned for its argument.
    const double* sector = nullptr;
    // Checked against len(target_nodes), not len(sectors).
    const double* node = nullptr;
};

// Shared by the near-nodes and suppressed objectives so that both report errors in the same order;
// `match` picks the wording, and the suppressed objectives always pass kMustMatch.
ObjectiveWeights objective_intake(const std::string& method, const char* match, const DoubleArray& t_values,
                                  const Int32Array& sectors, const DoubleArray& thetas,
                                  const Weights& sector_weights, const DoubleArray& target_nodes,
                                  const Weights& node_weights) {
    require_1d_each(method,
                    {{t_values, "t_values"}, {sectors, "sectors"}, {thetas, "thetas"}, {target_nodes, "target_nodes"}});
    require_length(method, "thetas", match, "sectors", thetas.size(), sectors.size());
    ObjectiveWeights weights;
    // sector_weights is checked before node_weights, so when both are wrong only the sector error
    // is raised.
    weights.sector = optional_weights(sector_weights, method, "sector_weights", match,
                                      "sectors", sectors.size());
    weights.node = optional_weights(node_weights, method, "node_weights", match,
                                    "target_nodes", target_nodes.size());
    return weights;
}

// Needs no template: the core is always objectiveNearNodes, and only the message wording differs
// between the two classes.
auto near_nodes_method(std::string method, const char* match) {
    return [method = std::move(method), match](const DoubleArray& t_values, const Int32Array& sectors,
                                               const DoubleArray& thetas, const Weights& sector_weights,
                                               double ell_trefoil, std::uint64_t truncation_M,
                                               std::int32_t completion_mode, double alpha, double beta,
                                               const DoubleArray& target_nodes, const Weights& node_weights) {
        const ObjectiveWeights weights = objective_intake(method, match, t_values, sectors, thetas, sector_weights,
                                                          target_nodes, node_weights);
        // Returns a Python float, not an array.
        return MultisectorFitterV2::objectiveNearNodes(
            t_values.data(), count_of(t_values), sectors.data(), count_of(sectors), thetas.data(), weights.sector,
            eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta), target_nodes.data(),
            count_of(target_nodes), weights.node, zuv::python_interrupt_poll());
    };
}

// The suppressed objective's breakdown; `finish` turns it into the result.
template <class Finish>
auto suppressed_method(std::string method, Finish finish) {
    // Both suppressed methods share this lambda and differ only in `finish`, so the total and the
    // breakdown come from the same computation.
    return [method = std::move(method), finish](
               const DoubleArray& t_values, const Int32Array& sectors, const DoubleArray& thetas,
               const Weights& sector_weights, double ell_trefoil, std::uint64_t truncation_M,
               std::int32_t completion_mode, double alpha, double beta, const DoubleArray& target_nodes,
               const Weights& node_weights, double lambda_extra, double sigma_extra, double lambda_reg,
               double target_halfwidth, bool penalize_all_extra_minima) {
        const ObjectiveWeights weights = objective_intake(method, kMustMatch, t_values, sectors, thetas,
                                                          sector_weights, target_nodes, node_weights);
        // Every field is overwritten, so the struct's own defaults never reach the core here; the
        // Python defaults come from def_suppressed.
        zuv::SuppressionOptions suppression;
        suppression.lambda_extra = lambda_extra;
        suppression.sigma_extra = sigma_extra;
        suppression.lambda_reg = lambda_reg;
        suppression.target_halfwidth = target_halfwidth;
        suppression.penalize_all_extra_minima = penalize_all_extra_minima;
        // `finish` receives the whole breakdown by const reference and decides what Python gets.
        return finish(MultisectorFitterV2::objectiveSuppressedBreakdown(
            t_values.data(), count_of(t_values), sectors.data(), count_of(sectors), thetas.data(), weights.sector,
            eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta), target_nodes.data(),
            count_of(target_nodes), weights.node, suppression, zuv::python_interrupt_poll()));
    };
}

// target_nodes follows the evaluation arguments and has no default, while node_weights defaults to
// None, meaning weight 1 for every node.
template <class Class, class Method, class... Extra>
void def_near_nodes(Class& cls, const char* name, Method&& method, const Extra&... extra) {
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("sectors"), py::arg("thetas"),
                   py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"), py::arg("truncation_M"),
                   py::arg("completion_mode") = 0, py::arg("alpha") = 0.0, py::arg("beta") = 0.0,
                   py::arg("target_nodes"), py::arg("node_weights") = py::none(), extra...);
}

// These defaults repeat those of SuppressionOptions (0.5, 0.05, 0.01, 0.35 and true); changing one
// side alone makes Python and C++ callers disagree.
template <class Class, class Method>
void def_suppressed(Class& cls, const char* name, Method&& method) {
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("sectors"), py::arg("thetas"),
                   py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"), py::arg("truncation_M"),
                   py::arg("completion_mode") = 0, py::arg("alpha") = 0.0, py::arg("beta") = 0.0,
                   py::arg("target_nodes"), py::arg("node_weights") = py::none(), py::arg("lambda_extra") = 0.5,
                   py::arg("sigma_extra") = 0.05, py::arg("lambda_reg") = 0.01, py::arg("target_halfwidth") = 0.35,
                   py::arg("penalize_all_extra_minima") = true);
}

// Keys equal the field names of SuppressedObjectiveBreakdown.
py::dict breakdown_dict(const zuv::SuppressedObjectiveBreakdown& breakdown) {
    py::dict out;
    out["total"] = breakdown.total;
    out["mismatch"] = breakdown.mismatch;
    out["extra_penalty"] = breakdown.extra_penalty;
    out["reg_penalty"] = breakdown.reg_penalty;
    return out;
}

// Only the dimension is checked; any length reaches phaseInvariants, which handles fewer than
// three phases itself.
py::dict phase_invariants(const DoubleArray& thetas) {
    zuv::require_1d(thetas, "phase_invariants(thetas)");
    const std::array<double, 3> invariants = MultisectorFitterV2::phaseInvariants(thetas.data(), count_of(thetas));
    py::dict out;
    out["delta23"] = invariants[0];
    out["delta35"] = invariants[1];
    out["theta_sum_mod"] = invariants[2];
    return out;
}

// Binds four methods of the older class, each with a doc string and the kSameLengthAs wording;
// this class has no batch, suppressed or phase-invariant methods.
void register_multisector_fitter(py::module_& m) {
    py::class_<zuv::MultisectorFitter> cls(m, "MultisectorFitter");
    cls.def_static(
        "evaluate_sector",
        [](const DoubleArray& t_values, std::int32_t nu, double theta_nu, double ell_trefoil,
           std::uint64_t truncation_M) {
            // The wrapper is built on each call and given mode 0 with alpha and beta 0, so the
            // older evaluate_sector takes only five arguments.
            return sector_method("evaluate_sector", &MultisectorFitterV2::evaluateSector)(
                t_values, nu, theta_nu, ell_trefoil, truncation_M, 0, 0.0, 0.0);
        },
        py::arg("t_values"), py::arg("nu"), py::arg("theta_nu"), py::arg("ell_trefoil"), py::arg("truncation_M"),
        "Evaluate one sector zeta Z_nu(1/2 + i t).");
    def_multisector(cls, "evaluate_multisector",
                    multisector_method("evaluate_multisector", kSameLengthAs, &MultisectorFitterV2::evaluateMultisector),
                    "Evaluate the full multisector primitive-cycle product Phi_pc(t).");
    def_multisector(
        cls, "evaluate_multisector_abs",
        multisector_method("evaluate_multisector_abs", kSameLengthAs, &MultisectorFitterV2::evaluateMultisectorAbs),
        "Evaluate |Phi_pc(t)| for the full multisector primitive-cycle product.");
    def_near_nodes(cls, "objective_near_nodes", near_nodes_method("objective_near_nodes", kSameLengthAs),
                   "Objective function for fitting multisector phases against near-node targets.");
}

// Binds the full set with the kMustMatch wording and no doc strings.
void register_multisector_fitter_v2(py::module_& m) {
    py::class_<MultisectorFitterV2> cls(m, "MultisectorFitterV2");
    // Bound without any intake check: pybind11/complex.h converts a Python complex for s, and an
    // unknown mode surfaces as the core's runtime_error.
    cls.def_static("completion_factor", &MultisectorFitterV2::completionFactor, py::arg("s"),
                   py::arg("completion_mode") = 0, py::arg("alpha") = 0.0, py::arg("beta") = 0.0);
    def_sector(cls, "evaluate_sector", sector_method("evaluate_sector", &MultisectorFitterV2::evaluateSector));
    def_sector(cls, "evaluate_sector_abs",
               sector_method("evaluate_sector_abs", &MultisectorFitterV2::evaluateSectorAbs));
    def_multisector(cls, "evaluate_multisector",
                    multisector_method("evaluate_multisector", kMustMatch, &MultisectorFitterV2::evaluateMultisector));
    def_multisector(
        cls, "evaluate_multisector_abs",
        multisector_method("evaluate_multisector_abs", kMustMatch, &MultisectorFitterV2::evaluateMultisectorAbs));
    // Takes truncation_values in place of truncation_M and returns a two-dimensional array.
    cls.def_static("evaluate_multisector_abs_batch_M", &evaluate_batch, py::arg("t_values"), py::arg("sectors"),
                   py::arg("thetas"), py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"),
                   py::arg("truncation_values"), py::arg("completion_mode") = 0, py::arg("alpha") = 0.0,
                   py::arg("beta") = 0.0);
    def_near_nodes(cls, "objective_near_nodes", near_nodes_method("objective_near_nodes", kMustMatch));
    // Returns only total; the breakdown is still computed in full.
    def_suppressed(cls, "objective_suppressed",
                   suppressed_method("objective_suppressed",
                                     [](const zuv::SuppressedObjectiveBreakdown& b) { return b.total; }));
    def_suppressed(cls, "objective_suppressed_breakdown",
                   suppressed_method("objective_suppressed_breakdown", breakdown_dict));
    cls.def_static("phase_invariants", &phase_invariants, py::arg("thetas"));
}

}  // namespace

// Each register call adds one class to m, so the four Python names appear in the order of these
// calls.
void bind_multisector_fitter(py::module_& m) {
    register_multisector_fitter(m);
    register_node_analyzer(m);
    register_trace_formula(m);
    register_multisector_fitter_v2(m);
}
