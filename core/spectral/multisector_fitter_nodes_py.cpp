// NodeAnalyzer: local extrema and the deepest minima of sampled curves, as
// static methods.
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/multisector_fitter_py.hpp"
#include "core/spectral/node_analyzer.hpp"

namespace py = pybind11;

namespace zuv::multisector_py {

namespace {

// "method: t and y must have same length" unless they agree.
void require_t_and_y(const std::string& method, const DoubleArray& t, const DoubleArray& y) {
    // Compares element counts only; callers run require_1d_each first, so each size is the length
    // of a one-dimensional array.
    if (t.size() != y.size()) {
        throw std::runtime_error(method + ": t and y must have same length");
    }
}

}  // namespace

// Binds five static methods of NodeAnalyzer; each binding checks its arrays and then hands raw
// pointers and count_of(y) as the length to the C++ method, so every mismatch has to be caught
// before that call.
void register_node_analyzer(py::module_& m) {
    py::class_<NodeAnalyzer> cls(m, "NodeAnalyzer");
    // The curve is passed by position only; its messages still call it y.
    cls.def_static("local_minima_indices", [](const DoubleArray& y) {
        // Only the dimension is checked; an empty y passes, and its count goes to the analyzer
        // unchanged.
        require_1d(y, "local_minima_indices(y)");
        return NodeAnalyzer::localMinimaIndices(y.data(), count_of(y));
    });
    cls.def_static("local_maxima_indices", [](const DoubleArray& y) {
        require_1d(y, "local_maxima_indices(y)");
        return NodeAnalyzer::localMaximaIndices(y.data(), count_of(y));
    });
    cls.def_static(
        "strongest_minima_t",
        [](const DoubleArray& t, const DoubleArray& y, std::uint64_t keep_count) {
            // One method string feeds every message of this binding, so each error names the
            // Python method.
            const std::string method = "strongest_minima_t";
            // Dimensions come first for both arrays, then the length comparison, so a
            // two-dimensional input is reported by its shape rather than as a length mismatch.
            require_1d_each(method, {{t, "t"}, {y, "y"}});
            require_t_and_y(method, t, y);
            // After the check, count_of(y) is also the length of t.
            return NodeAnalyzer::strongestMinimaT(t.data(), y.data(), count_of(y), keep_count);
        },
        py::arg("t"), py::arg("y"), py::arg("keep_count"));
    cls.def_static(
        "strongest_minima_values",
        [](const DoubleArray& y, std::uint64_t keep_count) {
            require_1d(y, "strongest_minima_values(y)");
            return NodeAnalyzer::strongestMinimaValues(y.data(), count_of(y), keep_count);
        },
        py::arg("y"), py::arg("keep_count"));
    cls.def_static(
        "strongest_minima_t_with_neighborhood_exclusion",
        [](const DoubleArray& t, const DoubleArray& y, const DoubleArray& target_nodes, double target_halfwidth,
           bool keep_only_outside, std::uint64_t keep_count) {
            const std::string method = "strongest_minima_t_with_neighborhood_exclusion";
            // target_nodes only has to be one-dimensional; its length does not depend on t and y.
            require_1d_each(method, {{t, "t"}, {y, "y"}, {target_nodes, "target_nodes"}});
            require_t_and_y(method, t, y);
            // keep_only_outside and keep_count go through as given, and target_halfwidth is not
            // checked here.
            return NodeAnalyzer::strongestMinimaTWithNeighborhoodExclusion(
                t.data(), y.data(), count_of(y), target_nodes.data(), count_of(target_nodes), target_halfwidth,
                keep_only_outside, keep_count);
        },
        py::arg("t"), py::arg("y"), py::arg("target_nodes"), py::arg("target_halfwidth"),
        py::arg("keep_only_outside"), py::arg("keep_count"));
    cls.def_static(
        "extra_minima_penalty",
        [](const DoubleArray& t, const DoubleArray& y, const DoubleArray& target_nodes, double target_halfwidth,
           double sigma_extra, bool penalize_all_extra_minima) {
            const std::string method = "extra_minima_penalty";
            require_1d_each(method, {{t, "t"}, {y, "y"}, {target_nodes, "target_nodes"}});
            require_t_and_y(method, t, y);
            // The Python default of penalize_all_extra_minima, true, matches the default in
            // SuppressionOptions.
            return NodeAnalyzer::extraMinimaPenalty(t.data(), y.data(), count_of(y), target_nodes.data(),
                                                    count_of(target_nodes), target_halfwidth, sigma_extra,
                                                    penalize_all_extra_minima);
        },
        py::arg("t"), py::arg("y"), py::arg("target_nodes"), py::arg("target_halfwidth"), py::arg("sigma_extra"),
        py::arg("penalize_all_extra_minima") = true);
}

}  // namespace zuv::multisector_py
