// Entry point of the extension module `tolvane._native`.
//
// PYBIND11_MODULE gives the multi-phase initialisation the module relies on:
// the create slot returns the module cached under its spec name, and the exec
// slot registers only when that cache is empty, so re-importing after removing
// the module from sys.modules hands back the filled module untouched.

#include "core/common/py_boundary.hpp"
#include "module/bindings.hpp"
#include "module/list_bindings.hpp"

namespace {

// The order is part of the interface: repeated function names form overload
// sets tried in registration order, and enumerations must be registered before
// the records whose signatures name them.
void register_topics(pybind11::module_& m) {
    bind_ab_initio(m);
    bind_canonical_constants(m);
    bind_zuv_master_equation(m);
    bind_chronos_kelvin_transport(m);
    bind_zuv_tension_scales(m);
    bind_delay_mode_selector(m);
    bind_atomic_bridge_model(m);
    bind_spectroscopic_gap(m);
    bind_clock_field_eft(m);
    bind_biot_savart(m);
    bind_fluid_dynamics(m);
    bind_field_kernels(m);
    bind_field_ops(m);
    bind_knot(m);
    bind_frenet_helicity(m);
    bind_magnus_integrator(m);
    bind_multisector_fitter(m);
    bind_timefield(m);
    bind_hyperbolic_volume(m);
    bind_radiation_flow(m);
    bind_swirl_field(m);
    bind_thermo_dynamics(m);
    bind_time_evolution(m);
    bind_vortex_ring(m);
    bind_vorticity_dynamics(m);
    bind_zuv_gravity(m);
    bind_zuv_integrator(m);
    bind_extensions(m);
    bind_trefoil_operator(m);
    bind_resolved_tube_geometry(m);
    bind_kelmfield_kernels(m);
    bind_geometry_certificate(m);
    bind_polygonal_smooth_certificate(m);
    bind_operational_spacetime(m);
    bind_qss_spectroscopy(m);
    bind_pipeline_provenance(m);
    bind_core_torsion(m);
    bind_kam_diagnostics(m);
    bind_value_origin(m);
    bind_evidence_report(m);
    bind_action_phase(m);
    bind_density_ontology(m);
    bind_rotor_participation(m);
    bind_scaling_audit(m);
    bind_worldsheet_guards(m);
    bind_ideal_knot_regime(m);
    bind_transverse_projector(m);
    bind_spectro_response(m);
    bind_maxwell_kinetic(m);
    bind_mechanical_falsifier(m);
    bind_swirl_tonic(m);
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.attr("__doc__") = "Tolvane Bindings";
    register_topics(m);
    zuv::define_list_bindings(m);
    // Last: it wraps every function registered above.
    zuv::name_refused_point_lists(m);
}
