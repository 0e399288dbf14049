// The 51 topic registration functions, declared once so every definition is
// checked against the signature the module entry calls.
#pragma once

#include <pybind11/pybind11.h>

// Each definition takes the module being built, and register_topics in native_module.cpp calls all
// 51 once per fresh module, in the order listed here. The overload sets and the rule that
// enumerations come before records both rely on that order.
void bind_ab_initio(pybind11::module_& m);
void bind_canonical_constants(pybind11::module_& m);
void bind_zuv_master_equation(pybind11::module_& m);
void bind_chronos_kelvin_transport(pybind11::module_& m);
void bind_zuv_tension_scales(pybind11::module_& m);
void bind_delay_mode_selector(pybind11::module_& m);
void bind_atomic_bridge_model(pybind11::module_& m);
void bind_spectroscopic_gap(pybind11::module_& m);
void bind_clock_field_eft(pybind11::module_& m);
void bind_biot_savart(pybind11::module_& m);
void bind_fluid_dynamics(pybind11::module_& m);
void bind_field_kernels(pybind11::module_& m);
void bind_field_ops(pybind11::module_& m);
void bind_knot(pybind11::module_& m);
void bind_frenet_helicity(pybind11::module_& m);
void bind_magnus_integrator(pybind11::module_& m);
void bind_multisector_fitter(pybind11::module_& m);
void bind_timefield(pybind11::module_& m);
void bind_hyperbolic_volume(pybind11::module_& m);
void bind_radiation_flow(pybind11::module_& m);
void bind_swirl_field(pybind11::module_& m);
void bind_thermo_dynamics(pybind11::module_& m);
void bind_time_evolution(pybind11::module_& m);
void bind_vortex_ring(pybind11::module_& m);
void bind_vorticity_dynamics(pybind11::module_& m);
void bind_zuv_gravity(pybind11::module_& m);
void bind_zuv_integrator(pybind11::module_& m);
void bind_extensions(pybind11::module_& m);
void bind_trefoil_operator(pybind11::module_& m);
// These declarations are at global scope, outside namespace zuv, so each definition must be as
// well. A definition whose parameter list differs is a separate overload and leaves this one
// unresolved at link time.
void bind_resolved_tube_geometry(pybind11::module_& m);
void bind_kelmfield_kernels(pybind11::module_& m);
void bind_geometry_certificate(pybind11::module_& m);
void bind_polygonal_smooth_certificate(pybind11::module_& m);
void bind_operational_spacetime(pybind11::module_& m);
void bind_qss_spectroscopy(pybind11::module_& m);
void bind_pipeline_provenance(pybind11::module_& m);
void bind_core_torsion(pybind11::module_& m);
void bind_kam_diagnostics(pybind11::module_& m);
void bind_value_origin(pybind11::module_& m);
void bind_evidence_report(pybind11::module_& m);
void bind_action_phase(pybind11::module_& m);
void bind_density_ontology(pybind11::module_& m);
void bind_rotor_participation(pybind11::module_& m);
void bind_scaling_audit(pybind11::module_& m);
void bind_worldsheet_guards(pybind11::module_& m);
void bind_ideal_knot_regime(pybind11::module_& m);
void bind_transverse_projector(pybind11::module_& m);
void bind_spectro_response(pybind11::module_& m);
void bind_maxwell_kinetic(pybind11::module_& m);
void bind_mechanical_falsifier(pybind11::module_& m);
// This is the last topic registered: define_list_bindings then replaces any list_bindings
// attribute a topic set, and name_refused_point_lists wraps every function these registered.
void bind_swirl_tonic(pybind11::module_& m);
