/*
 * Exposes the KAM stage-one check to Python: the sector and stage enumerations, a read-only result
 * type and the static API. stage1 is wrapped so that each call hands the detuning search the poll
 * from zuv::python_interrupt_poll(), and tau and the golden-ratio tolerance get default values.
 */
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/gates/kam_diagnostics.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_kam_diagnostics(py::module_& m) {
    using zuv::KAMDiagnosticsAPI;
    using zuv::KAMSector;
    using zuv::KAMStage;
    using zuv::KAMStage1Result;

    // Classic enumerations, so the out-of-range values the name functions
    // answer for can be built from Python.
    py::enum_<KAMSector>(m, "KAMSector").value("S", KAMSector::S).value("T", KAMSector::T);
    py::enum_<KAMStage>(m, "KAMStage")
        .value("KAM0", KAMStage::KAM0)
        .value("KAM1", KAMStage::KAM1)
        .value("KAM2", KAMStage::KAM2)
        .value("KAM3", KAMStage::KAM3)
        .value("KAM4", KAMStage::KAM4)
        .value("KAM5", KAMStage::KAM5);

    // No constructor is bound, so Python obtains results only from stage1, and every field is
    // read-only.
    py::class_<KAMStage1Result>(m, "KAMStage1Result")
        .def_readonly("sector", &KAMStage1Result::sector)
        .def_readonly("achieved_stage", &KAMStage1Result::achieved_stage)
        .def_readonly("frequencies", &KAMStage1Result::frequencies)
        .def_readonly("hessian", &KAMStage1Result::hessian)
        .def_readonly("hessian_determinant", &KAMStage1Result::hessian_determinant)
        .def_readonly("minimum_detuning", &KAMStage1Result::minimum_detuning)
        .def_readonly("diophantine_margin", &KAMStage1Result::diophantine_margin)
        .def_readonly("status", &KAMStage1Result::status);

    // The constructor is deleted in C++, so only the static functions are bound.
    py::class_<KAMDiagnosticsAPI>(m, "KAMDiagnosticsAPI")
        .def_static("sector_name", &KAMDiagnosticsAPI::sector_name)
        .def_static("stage_name", &KAMDiagnosticsAPI::stage_name)
        .def_static(
            "stage1",
            [](KAMSector sector, const std::vector<double>& frequencies, const std::vector<double>& hessian_row_major,
               double diophantine_tau) {
                // The poll parameter is not exposed to Python; this lambda supplies it. Each leaf
                // of the search spends five units against it, so a 12-frequency search makes about
                // 48.8 million spends.
                return KAMDiagnosticsAPI::stage1(sector, frequencies, hessian_row_major, diophantine_tau,
                                                 zuv::python_interrupt_poll());
            },
            py::arg("sector"), py::arg("frequencies"), py::arg("hessian_row_major"),
            py::arg("diophantine_tau") = 1e-6)
        .def_static("golden_ratio_null_test", &KAMDiagnosticsAPI::golden_ratio_null_test, py::arg("value"),
                    py::arg("tol") = 1e-9);
}
