// TraceFormula's static methods: log Phi of the weighted cycle product on the
// critical line, its derivative in s, and the slope of the unwrapped phase of
// sampled complex values.
#include <optional>
#include <string>
#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/spectral/multisector_fitter_py.hpp"
#include "core/spectral/trace_formula.hpp"

namespace py = pybind11;

namespace zuv::multisector_py {

namespace {

// Both multisector sums share this wrapper; it captures the method name by value so every error
// message carries it. The core gets the t count and the sector count separately, so t_values needs
// no particular length.
template <class Core>
auto log_sum_method(std::string method, Core core) {
    return [method = std::move(method), core](const DoubleArray& t_values, const Int32Array& sectors,
                                              const DoubleArray& thetas, const Weights& sector_weights,
                                              double ell_trefoil, std::uint64_t truncation_M) {
        require_1d_each(method, {{t_values, "t_values"}, {sectors, "sectors"}, {thetas, "thetas"}});
        // Only thetas is matched against sectors here, because the core reads both through the one
        // sector count.
        require_length(method, "thetas", kMustMatch, "sectors", thetas.size(), sectors.size());
        // None becomes null, so every sector weight is taken as 1.
        const double* weights = optional_weights(sector_weights, method, "sector_weights",
                                                 kMustMatch, "sectors", sectors.size());
        // python_interrupt_poll() is handed to the core as its poll during the sums.
        return to_numpy(core(t_values.data(), count_of(t_values), sectors.data(), count_of(sectors), thetas.data(),
                             weights, ell_trefoil, truncation_M, python_interrupt_poll()));
    };
}

template <class Class, class Method>
void def_log_sum(Class& cls, const char* name, Method&& method) {
    // sector_weights defaults to None; the other arguments have no default.
    cls.def_static(name, std::forward<Method>(method), py::arg("t_values"), py::arg("sectors"), py::arg("thetas"),
                   py::arg("sector_weights") = py::none(), py::arg("ell_trefoil"), py::arg("truncation_M"));
}

}  // namespace

void register_trace_formula(py::module_& m) {
    // No constructor is bound, so Python uses the class only for its static methods.
    py::class_<TraceFormula> cls(m, "TraceFormula");
    def_log_sum(cls, "evaluate_multisector_logz",
                log_sum_method("evaluate_multisector_logz", &TraceFormula::evaluateMultisectorLogZ));
    cls.def_static(
        "phase_derivative_from_xi",
        [](const DoubleArray& t_values, const ComplexArray& xi_values) {
            const std::string method = "phase_derivative_from_xi";
            require_1d_each(method, {{t_values, "t_values"}, {xi_values, "xi_values"}});
            // Both arrays are read with t_values' count, hence the equal lengths.
            require_length(method, "xi_values", kMustMatch, "t_values", xi_values.size(), t_values.size());
            // For n ≤ 2 the core returns zeros; otherwise each end copies its neighbour's
            // derivative.
            return to_numpy(TraceFormula::phaseDerivativeFromXi(t_values.data(), count_of(t_values), xi_values.data()));
        },
        py::arg("t_values"), py::arg("xi_values"));
    def_log_sum(cls, "evaluate_multisector_dlogz_ds",
                log_sum_method("evaluate_multisector_dlogz_ds", &TraceFormula::evaluateMultisectorDLogZDs));
}

}  // namespace zuv::multisector_py
