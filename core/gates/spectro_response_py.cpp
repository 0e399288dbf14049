/*
 * Exposes the spectro response gate to Python. Each Python sequence of floats arrives as a vector
 * of doubles, which the lambdas pass on as the spans the C++ functions take.
 */
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/gates/spectro_response.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_spectro_response(py::module_& m) {
    using zuv::SpectroResponseAPI;
    using zuv::SpectroResponseResult;
    using Values = std::vector<double>;

    // The fields are read-only and no constructor is bound, so Python gets these records only from
    // evaluate.
    py::class_<SpectroResponseResult>(m, "SpectroResponseResult")
        .def_readonly("delta_E", &SpectroResponseResult::delta_E)
        .def_readonly("nu", &SpectroResponseResult::nu)
        .def_readonly("delta_nu", &SpectroResponseResult::delta_nu)
        .def_readonly("double_count_with_xi_k", &SpectroResponseResult::double_count_with_xi_k)
        .def_readonly("passed", &SpectroResponseResult::passed)
        .def_readonly("message", &SpectroResponseResult::message);

    py::class_<SpectroResponseAPI>(m, "SpectroResponseAPI")
        .def_static("configuration_transition_energy", &SpectroResponseAPI::configuration_transition_energy)
        .def_static("transition_frequency", &SpectroResponseAPI::transition_frequency)
        .def_static("linear_response_delta_nu",
                    [](double h, const Values& s, const Values& p) {
                        // Lists of unequal length give NaN here, not an exception, and two empty
                        // lists give 0.0.
                        return SpectroResponseAPI::linear_response_delta_nu(h, s, p);
                    })
        .def_static("rejects_double_count_with_xi_k", &SpectroResponseAPI::rejects_double_count_with_xi_k)
        .def_static("evaluate", [](double E1, double E2, double h, const Values& s, const Values& p,
                                   bool double_count_with_xi_k) {
            // A length mismatch leaves delta_nu NaN, so passed is False with the guard failure
            // message. The vectors outlive the call, so the spans stay valid.
            return SpectroResponseAPI::evaluate(E1, E2, h, s, p, double_count_with_xi_k);
        });
}
