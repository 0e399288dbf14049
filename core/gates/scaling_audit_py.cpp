/*
 * Exposes the scaling audit to Python: both enums, the membership record with read-only flags, and
 * the static lookups. The classifiers are wrapped to take a std::string, which becomes a
 * string_view that lives only for the call, so no view is kept afterwards.
 */
#include "core/common/py_boundary.hpp"
#include "core/gates/scaling_audit.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Nothing here keeps state, and each bound call goes straight to ScalingAuditAPI.
void bind_scaling_audit(py::module_& m) {
    using zuv::PrimitiveSet;
    using zuv::PrimitiveSetMembership;
    using zuv::ScalingAuditAPI;
    using zuv::ScalingClass;

    // Classic enumerations: out-of-range integers convert and are named "?".
    py::enum_<PrimitiveSet>(m, "PrimitiveSet")
        .value("PCal", PrimitiveSet::PCal)
        .value("POpen", PrimitiveSet::POpen)
        .value("PRef", PrimitiveSet::PRef);
    // Calling scaling_class_name on any of these values gives the same letter as the Python
    // enumerator's name.
    py::enum_<ScalingClass>(m, "ScalingClass")
        .value("A", ScalingClass::A)
        .value("B", ScalingClass::B)
        .value("C", ScalingClass::C)
        .value("Q", ScalingClass::Q)
        .value("X", ScalingClass::X);

    // No constructor is bound, so Python gets these records only from classify_symbol and cannot
    // set their flags.
    py::class_<PrimitiveSetMembership>(m, "PrimitiveSetMembership")
        .def_readonly("in_p_cal", &PrimitiveSetMembership::in_p_cal)
        .def_readonly("in_p_open", &PrimitiveSetMembership::in_p_open)
        .def_readonly("in_p_ref", &PrimitiveSetMembership::in_p_ref)
        .def_readonly("legacy_reference", &PrimitiveSetMembership::legacy_reference);

    // Names arrive as str and are compared as their UTF-8 bytes.
    py::class_<ScalingAuditAPI>(m, "ScalingAuditAPI")
        .def_static("scaling_class_name", &ScalingAuditAPI::scaling_class_name)
        .def_static("primitive_set_name", &ScalingAuditAPI::primitive_set_name)
        .def_static("classify_symbol", [](const std::string& symbol) { return ScalingAuditAPI::classify_symbol(symbol); })
        .def_static("rho_ref_legacy", &ScalingAuditAPI::rho_ref_legacy)
        .def_static("is_legacy_reference_density", &ScalingAuditAPI::is_legacy_reference_density)
        .def_static("classify_observable",
                    [](const std::string& observable) { return ScalingAuditAPI::classify_observable(observable); })
        .def_static("class_a_invariant_under_rescale", &ScalingAuditAPI::class_a_invariant_under_rescale)
        .def_static("class_x_blocks_inference", &ScalingAuditAPI::class_x_blocks_inference);
}
