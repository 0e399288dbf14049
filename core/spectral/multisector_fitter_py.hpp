// Shared by the registration units of the multisector fitter: the class
// groups registered by bind_multisector_fitter, and the argument checks that
// every method of those classes runs in the same order (one-dimensionality of
// the required arrays, their lengths, then the optional weights). The weights
// are array parameters like the others, converted before the method runs:
// converting them in the method could run Python code (a number's __float__)
// after the other arrays were checked for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/multisector_fitter.hpp"

namespace zuv::multisector_py {

void register_trace_formula(pybind11::module_& m);
void register_node_analyzer(pybind11::module_& m);

// MultisectorFitter's length messages say "must have same length as" where
// MultisectorFitterV2's and TraceFormula's say "must match".
inline constexpr const char* kSameLengthAs = " must have same length as ";
inline constexpr const char* kMustMatch = " must match ";

struct NamedArray {
    const pybind11::array& array;
    const char* name;
};

// require_1d of each array in turn, labelled "method(name)".
inline void require_1d_each(const std::string& method, std::initializer_list<NamedArray> arrays) {
    for (const NamedArray& argument : arrays) {
        require_1d(argument.array, method + "(" + argument.name + ")");
    }
}

// "method: name<match>other" unless the two counts agree.
inline void require_length(const std::string& method, const char* name, const char* match, const char* other,
                           pybind11::ssize_t count, pybind11::ssize_t expected) {
    if (count != expected) {
        throw std::runtime_error(method + ": " + name + match + other);
    }
}

// Optional weights: None, or an array of real numbers.
using Weights = std::optional<DoubleArray>;

// None gives null (every weight 1); an array is checked for one dimension and
// for `expected` entries, and its data returned.
inline const double* optional_weights(const Weights& weights, const std::string& method,
                                      const char* name, const char* match, const char* other,
                                      pybind11::ssize_t expected) {
    if (!weights) {
        return nullptr;
    }
    require_1d(*weights, method + "(" + name + ")");
    require_length(method, name, match, other, weights->size(), expected);
    return weights->data();
}

inline MultisectorEvalOptions eval_options(double ell_trefoil, std::uint64_t truncation_M,
                                           std::int32_t completion_mode, double alpha, double beta) {
    MultisectorEvalOptions options;
    options.ell_trefoil = ell_trefoil;
    options.truncation_M = truncation_M;
    options.completion_mode = completion_mode;
    options.alpha = alpha;
    options.beta = beta;
    return options;
}

inline std::size_t count_of(const pybind11::array& array) { return static_cast<std::size_t>(array.size()); }

}  // namespace zuv::multisector_py
