/*
 * Makes the 2x2 spectral diagnostics callable from Python: three result types with read-only
 * fields and a class of two static functions. The complex header lets each std::complex<double>
 * eigenvalue arrive in Python as a complex number. The pseudospectrum wrapper drops the poll
 * parameter and passes zuv::python_interrupt_poll() itself, so Python callers cannot supply or
 * leave out their own poll.
 */
#include <pybind11/complex.h>

#include "core/common/py_boundary.hpp"
#include "core/gates/qss_spectroscopy.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_qss_spectroscopy(py::module_& m) {
    using zuv::QSSPseudospectrumResult;
    using zuv::QSSPseudospectrumSample;
    using zuv::QSSSpectroscopyAPI;
    using zuv::QSSSpectrumResult;

    // Python can check epistemic_status to tell a run on unusable input (no eigenvalues, NaN
    // fields) from one that ran.
    py::class_<QSSSpectrumResult>(m, "QSSSpectrumResult")
        .def_readonly("eigenvalues", &QSSSpectrumResult::eigenvalues)
        .def_readonly("eigen_residual", &QSSSpectrumResult::eigen_residual)
        .def_readonly("eigenvalue_magnitude_ratio", &QSSSpectrumResult::eigenvalue_magnitude_ratio)
        .def_readonly("conditioning", &QSSSpectrumResult::conditioning)
        .def_readonly("epistemic_status", &QSSSpectrumResult::epistemic_status);

    py::class_<QSSPseudospectrumSample>(m, "QSSPseudospectrumSample")
        .def_readonly("real_z", &QSSPseudospectrumSample::real_z)
        .def_readonly("imag_z", &QSSPseudospectrumSample::imag_z)
        .def_readonly("resolvent_norm", &QSSPseudospectrumSample::resolvent_norm);

    // The class object is kept in a variable because zuv::def_readonly_copy takes it as an
    // argument; the other two fields are chained on it afterwards.
    py::class_<QSSPseudospectrumResult> resolvent_map(m, "QSSPseudospectrumResult");
    zuv::def_readonly_copy(resolvent_map, "samples", &QSSPseudospectrumResult::samples);
    resolvent_map.def_readonly("max_resolvent_norm", &QSSPseudospectrumResult::max_resolvent_norm)
        .def_readonly("epistemic_status", &QSSPseudospectrumResult::epistemic_status);

    // When the grid would exceed 2^24 samples, the std::invalid_argument from
    // pseudospectrum_diag_2x2 reaches Python as a ValueError, raised before any sample is
    // computed.
    py::class_<QSSSpectroscopyAPI>(m, "QSSSpectroscopyAPI")
        .def_static("eigen_2x2", &QSSSpectroscopyAPI::eigen_2x2, py::arg("matrix_row_major"))
        .def_static(
            "pseudospectrum_diag_2x2",
            [](double a00, double a11, double real_min, double real_max, std::int32_t n_real, double imag_min,
               double imag_max, std::int32_t n_imag) {
                // The poll is obtained anew on each call, not once when the module is bound.
                return QSSSpectroscopyAPI::pseudospectrum_diag_2x2(a00, a11, real_min, real_max, n_real, imag_min,
                                                                   imag_max, n_imag, zuv::python_interrupt_poll());
            },
            py::arg("a00"), py::arg("a11"), py::arg("real_min"), py::arg("real_max"), py::arg("n_real"),
            py::arg("imag_min"), py::arg("imag_max"), py::arg("n_imag"));
}
