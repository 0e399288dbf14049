// Python face of the multisector fitter: four classes of static methods, in
// this order, MultisectorFitter (the first-generation facade, the only one
// with doc strings), NodeAnalyzer, TraceFormula and MultisectorFitterV2. The
// two fitter classes are registered here; the other two by their sibling
// units.
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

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
    return [method = std::move(method), match, core](const DoubleArray& t_values, const Int32Array& sectors,
                                                     const DoubleArray& thetas, const py::object& sector_weights,
                                                     double ell_trefoil, std::uint64_t truncation_M,
                                                     std::int32_t completion_mode, double alpha, double beta) {
        require_1d_each(method, {{t_values, "t_values"}, {sectors, "sectors"}, {thetas, "thetas"}});
        require_length(method, "thetas", match, "sectors", thetas.size(), sectors.size());
        std::optional<DoubleArray> weight_storage;
        const double* weights = optional_weights(sector_weights, weight_storage, method, "sector_weights", match,
                                                 "sectors", sectors.size());
        return zuv::to_numpy(core(t_values.data(), count_of(t_values), sectors.data(), count_of(sectors),
                                  thetas.data(), weights,
                                  eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta),
                                  zuv::python_interrupt_poll()));
    };
}

template <class Class, class Method, class... Extra>
void def_multisector(Class& cls, const char* name, Method&& method, const Extra&... extra) {
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("sectors"), py::arg("thetas"),
                   py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"), py::arg("truncation_M"),
                   py::arg("completion_mode") = 0, py::arg("alpha") = 0.0, py::arg("beta") = 0.0, extra...);
}

// A method over t_values and one sector (ν, θ).
template <class Core>
auto sector_method(std::string method, Core core) {
    return [method = std::move(method), core](const DoubleArray& t_values, std::int32_t nu, double theta_nu,
                                              double ell_trefoil, std::uint64_t truncation_M,
                                              std::int32_t completion_mode, double alpha, double beta) {
        require_1d_each(method, {{t_values, "t_values"}});
        return zuv::to_numpy(core(t_values.data(), count_of(t_values), nu, theta_nu,
                                  eval_options(ell_trefoil, truncation_M, completion_mode, alpha, beta),
                                  zuv::python_interrupt_poll()));
    };
}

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
    if (count != 0 && n > kMaxBatchValues / count) {
        throw std::invalid_argument(
            "evaluate_multisector_abs_batch_M: len(truncation_values)*len(t_values) must be at most 134217728");
    }
    std::vector<std::uint64_t> truncations(count);
    const std::int64_t* values = truncation_values.data();
    for (std::size_t r = 0; r < count; ++r) {
        if (values[r] < 0) {
            throw std::invalid_argument("evaluate_multisector_abs_batch_M: truncation_values must be non-negative");
        }
        truncations[r] = static_cast<std::uint64_t>(values[r]);
    }
    return truncations;
}

DoubleArray evaluate_batch(const DoubleArray& t_values, const Int32Array& sectors, const DoubleArray& thetas,
                           const py::object& sector_weights, double ell_trefoil, const Int64Array& truncation_values,
                           std::int32_t completion_mode, double alpha, double beta) {
    const std::string method = "evaluate_multisector_abs_batch_M";
    require_1d_each(method, {{t_values, "t_values"},
                             {sectors, "sectors"},
                             {thetas, "thetas"},
                             {truncation_values, "truncation_values"}});
    require_length(method, "thetas", kMustMatch, "sectors", thetas.size(), sectors.size());
    const std::size_t n = count_of(t_values);
    const std::vector<std::uint64_t> truncations = batch_truncations(truncation_values, n);
    std::optional<DoubleArray> weight_storage;
    const double* weights = optional_weights(sector_weights, weight_storage, method, "sector_weights", kMustMatch,
                                             "sectors", sectors.size());
    const std::vector<double> moduli = MultisectorFitterV2::evaluateMultisectorAbsBatchM(
        t_values.data(), n, sectors.data(), count_of(sectors), thetas.data(), weights, ell_trefoil,
        truncations.data(), truncations.size(), completion_mode, alpha, beta, zuv::python_interrupt_poll());
    DoubleArray out({static_cast<py::ssize_t>(truncations.size()), static_cast<py::ssize_t>(n)});
    if (!moduli.empty()) {
        std::memcpy(out.mutable_data(), moduli.data(), moduli.size() * sizeof(double));
    }
    return out;
}

void register_first_generation(py::module_& m) {
    py::class_<zuv::MultisectorFitter> cls(m, "MultisectorFitter");
    cls.def_static(
        "evaluate_sector",
        [](const DoubleArray& t_values, std::int32_t nu, double theta_nu, double ell_trefoil,
           std::uint64_t truncation_M) {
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
}

void register_second_generation(py::module_& m) {
    py::class_<MultisectorFitterV2> cls(m, "MultisectorFitterV2");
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
    cls.def_static("evaluate_multisector_abs_batch_M", &evaluate_batch, py::arg("t_values"), py::arg("sectors"),
                   py::arg("thetas"), py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"),
                   py::arg("truncation_values"), py::arg("completion_mode") = 0, py::arg("alpha") = 0.0,
                   py::arg("beta") = 0.0);
}

}  // namespace

void bind_multisector_fitter(py::module_& m) {
    register_first_generation(m);
    register_node_analyzer(m);
    register_trace_formula(m);
    register_second_generation(m);
}
