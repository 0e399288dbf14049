"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/invariants: the knot-level registration (curve data, invariants, the mass-model classes it registers, curve
topology, field grids, the vortex knot system), the workbench, the certificates, the Biot-Savart gate and the
ideal-knot regime diagnostic."""

from __future__ import annotations

import math
import os

import mpmath
import numpy as np

from entry_arguments import OUTPUT, ring
from numeric_relations import ClosedForm, NonFinite, Row, Scale, Translation, each, found, log_uniform, rows
from tolvane import _native

TREFOIL = ring(48)
LIFTED = ring(48, 3.0)
HOPF_A = np.stack([np.cos(t := 2 * np.pi * np.arange(40) / 40), np.sin(t), 0 * t], 1)
HOPF_B = np.stack([1 + np.cos(t), 0 * t, np.sin(t)], 1)  # linked once with HOPF_A
TANGENTS = np.roll(TREFOIL, -1, 0) - TREFOIL
ROWS_OF_TREFOIL = [(0.0, 1.0, 1.0, 0.0, 0.0, 0.0), (0.0, 2.0, -2.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, -1.0)]


def trefoil_block() -> _native.FourierBlock:
    block = _native.FourierBlock()
    block.a_x, block.b_x, block.a_y, block.b_y, block.a_z, block.b_z = (list(c) for c in zip(*ROWS_OF_TREFOIL))
    return block


BLOCK = trefoil_block()
FSERIES = os.path.join(OUTPUT.name, "sweep", "knot.3_1.fseries")
os.makedirs(os.path.dirname(FSERIES), exist_ok=True)
with open(FSERIES, "w") as out:
    out.write("% the trefoil (sin s + 2 sin 2s, cos s - 2 cos 2s, -sin 3s)\n")
    out.writelines(" ".join(repr(v) for v in row) + "\n" for row in ROWS_OF_TREFOIL)
SAMPLES = 256
INVARIANTS = _native.build_invariants_from_fourier_block(BLOCK, "3_1", 3, 2, 1, 1, False, 0.0, SAMPLES)
IDEAL = _native.parse_ideal_ab_by_id_from_string(_native.find_ideal_ab_block_by_id("3:1:1"), "3:1:1")
STATE = _native.KnotState()
STATE.inv = INVARIANTS
METADATA = {"knot_name": "3_1", "crossing_number": 3, "braid_index": 2, "seifert_genus": 1, "hyperbolic_volume": 0.5,
            "nsamples": SAMPLES}
HELICITY_GRID = {"grid_size": 12, "spacing": 0.5, "interior_margin": 2, "nsamples": 100}


def energy_params() -> _native.FilamentEnergyParams:
    params = _native.FilamentEnergyParams()
    params.nsamples = SAMPLES
    return params


def vortex_system() -> _native.VortexKnotSystem:
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(40)
    return system


# The Gauss sums skip pairs nearer than a fixed 1e-6 (kept): for these curves the relation holds from size 2^-18 up.
CUT_KS = (1, -1, 10, -10, 18, -18, 80, 300, 600, 900)
CUT_RANGE = "the Gauss sum skips pairs nearer than the fixed 1e-6: the relation holds from size 2^-18 up"
CUT_OVERFLOW = each("k=+600", "k=+900", reason="fault: |r|^3 overflows: writhe NaN, linking number 0")


def first_hitting(times, observable, threshold):
    """The time at which the observable, linear between samples, first reaches the threshold."""
    times, observable = [mpmath.mpf(t) for t in times], [mpmath.mpf(y) for y in observable]
    for j in range(1, len(observable)):
        if observable[j - 1] < threshold <= observable[j]:
            return times[j - 1] + (threshold - observable[j - 1]) / (observable[j] - observable[j - 1]) * (
                times[j] - times[j - 1])
    raise AssertionError("no crossing")


def hitting_sample(rng):
    """A rise from below to above 0 between two times, of magnitudes anywhere in the double range."""
    return {"times": [0.0, log_uniform(rng, 1e-300, 1e300)],
            "observable": [-log_uniform(rng, 1e-300, 1e300), log_uniform(rng, 1e-300, 1e300)], "threshold": 0.0}


ROWS = [
    # Mass-model classes registered with the knot-level API
    Row("SimpleInvariantXiModel.__init__", read=lambda result, obj: obj.compute_xi(INVARIANTS)),
    *rows("SimpleInvariantXiModel.compute_xi", "SimpleInvariantXiModel.assign_gate", args={"K": INVARIANTS},
          instance=lambda: _native.SimpleInvariantXiModel(_native.SimpleInvariantXiModelParams())),
    Row("ZUVCanonicalXiModel.__init__", read=lambda result, obj: obj.compute_xi(INVARIANTS)),
    *rows("ZUVCanonicalXiModel.compute_xi", "ZUVCanonicalXiModel.assign_gate", args={"K": INVARIANTS},
          instance=lambda: _native.ZUVCanonicalXiModel(_native.ZUVCanonicalXiModelParams())),
    Row("MassFunctional.__init__", read=lambda result, obj: obj.baseline_mass_from_ropelength(16.0)),
    *rows("MassFunctional.baseline_mass_from_ropelength", "MassFunctional.baseline_mass_from_horn_ropelength",
          args={"L_tot": 16.0}),
    *rows("MassFunctional.evaluate", "MassFunctional.evaluate_electron_normalized",
          args=lambda: {"K": INVARIANTS, "model": _native.SimpleInvariantXiModel(
              _native.SimpleInvariantXiModelParams())}),
    Row("KnotParticleModel.__init__", read=lambda result, obj: obj.predict(INVARIANTS)),
    *rows("KnotParticleModel.assign_gate", "KnotParticleModel.predict", args={"K": INVARIANTS},
          non_finite=NonFinite(exempt={"K.bending_energy=+inf": "an infinite bending energy exceeds the gate's 20: "
                                                                "Exposed is the honest class"})),
    Row("KnotParticleModel.compute_xi", args={"K": INVARIANTS}),
    # Fourier curve data
    Row("index_of_ideal_id", non_finite="reads the blocks' identifiers only: no number of them enters the result"),
    Row("index_of_largest_block", non_finite="reads the blocks' harmonic counts only: no coefficient enters the "
                                             "result"),
    Row("evaluate_fourier_block", args={"block": BLOCK, "s": [0.1, 0.7, 2.5]}),
    Row("evaluate_with_derivatives", args={"block": BLOCK, "s": 0.7}),
    Row("curvature_exact", args={"block": BLOCK, "s": [0.1, 0.7, 2.5]}),
    Row("length_exact", args={"block": BLOCK, "nsamples": SAMPLES}),
    Row("bending_energy_exact", args={"block": BLOCK, "nsamples": SAMPLES}),
    Row("mode_energies", args={"block": BLOCK}),
    Row("min_self_distance_sampled", args={"points": TREFOIL}),
    *rows("min_self_distance_exactish", "describe_fourier_block", args={"block": BLOCK, "nsamples": SAMPLES}),
    Row("build_invariants_from_fourier_block", args={"block": BLOCK, **METADATA}),
    Row("build_invariants_from_fseries", args={"path": FSERIES, **METADATA}),
    Row("predict_particle_from_fourier_block", args={"block": BLOCK, **METADATA}),
    Row("predict_particle_from_fseries", args={"path": FSERIES, **METADATA}),
    Row("make_knot_report_row", args=lambda: {"K": INVARIANTS, "D": _native.evaluate_single_knot(INVARIANTS)}),
    *rows("evaluate_single_knot", "evaluate_single_knot_zuv_canonical", args={"K": INVARIANTS}),
    *rows("evaluate_knot_dataset", "evaluate_knot_dataset_zuv_canonical", args={"dataset": [STATE]}),
    Row("fourier_knot_eval", args={"a_x": [0.0, 0.0, 0.0], "b_x": [1.0, 2.0, 0.0], "a_y": [1.0, -2.0, 0.0],
                                   "b_y": [0.0, 0.0, 0.0], "a_z": [0.0, 0.0, 0.0], "b_z": [0.0, 0.0, -1.0],
                                   "s": [0.1, 0.7, 2.5]}),
    # Curve topology
    Row("compute_writhe", args={"arg0": TREFOIL},
        scale=Scale(("arg0",), degree=0, ks=CUT_KS, why=CUT_RANGE, faults=CUT_OVERFLOW),
        translation=Translation(("arg0",))),
    Row("compute_linking_number", args={"arg0": HOPF_A, "arg1": HOPF_B},
        scale=Scale(("arg0", "arg1"), degree=0, ks=CUT_KS, why=CUT_RANGE, faults=CUT_OVERFLOW),
        translation=Translation(("arg0", "arg1"))),
    Row("compute_twist", args={"arg0": TREFOIL, "arg1": TANGENTS}),
    Row("compute_centerline_helicity", args={"arg0": TREFOIL, "arg1": TANGENTS}),
    Row("detect_reconnection_candidates", args={"arg0": TREFOIL, "arg1": 1.0}),
    Row("evaluate_fourier_series", args={"arg0": [(0.0,) * 6, *ROWS_OF_TREFOIL], "arg1": [0.1, 0.7, 2.5]}),
    Row("writhe_gauss_curve", args={"arg0": TREFOIL, "arg1": TANGENTS}),
    Row("estimate_crossing_number", args={"r": TREFOIL},
        scale=Scale(("r",), degree=0, faults={
            **each("k=-300", "k=-600", "k=-900", reason="fault: 0 crossings for the trefoil at sizes 2^-300 and below"),
            **each("k=+600", "k=+900", reason="fault: 0 crossings for the trefoil at sizes 2^600 and above")}),
        translation=Translation(("r",), shifts=(1e3, 1e6, 1e12, 1e14, 1e15), faults={
            "shift=1e+15": "fault: 2 crossings for the trefoil moved 6e15 away"})),
    Row("pd_from_curve", args={"P3": TREFOIL},
        scale=Scale(("P3", "depth_tol"), degree=0, why="depth_tol is a length: it scales with the curve", faults=each(
            "k=-80", "k=-300", "k=-600", "k=+600", "k=-900", "k=+900",
            reason="fault: RuntimeError \"Failed to extract PD from any projection.\" for the trefoil at size "
                   "2^-80 (depth_tol scaled with it) and at the extremes")),
        translation=Translation(("P3",))),
    # Field grids and helicity
    Row("compute_biot_savart_velocity_grid", args={"curve": TREFOIL, "grid_points": LIFTED[:6]}),
    Row("compute_vorticity_grid", args={"velocity": np.random.default_rng(5).normal(size=(64, 3)),
                                        "shape": [4, 4, 4], "spacing": 0.5}),
    Row("extract_interior_field", args={"field": np.random.default_rng(5).normal(size=(64, 3)),
                                        "shape": [4, 4, 4], "margin": 1}),
    Row("compute_helicity_invariants", args={"v_sub": TANGENTS, "w_sub": np.roll(TANGENTS, 5, 0),
                                             "r_sq": np.linspace(0.5, 1.5, 48)}),
    Row("compute_helicity_from_fourier_block", args={"block": BLOCK, **HELICITY_GRID}),
    Row("compute_helicity_from_fseries", args={"path": FSERIES, **HELICITY_GRID}),
    Row("batch_helicity_from_dir", args={"root_dir": os.path.dirname(FSERIES), **HELICITY_GRID}),
    Row("compute_filament_energy_from_fseries", args=lambda: {"path": FSERIES, "params": energy_params()}),
    Row("compute_curvature", args={"points": TREFOIL}),
    # Ideal-database blocks
    Row("format_ideal_ab_header", args={"ab": IDEAL}),
    Row("evaluate_ideal_component", args={"component": IDEAL.components[0], "s": [0.1, 0.7, 2.5]}),
    Row("evaluate_ideal_ab_components", args={"ab": IDEAL, "s": [0.1, 0.7, 2.5]}),
    # The vortex knot system: its positions after a step
    Row("VortexKnotSystem.__init__",
        read=lambda result, obj: (obj.initialize_trefoil_knot(40), obj.evolve(0.01, 1), obj.get_positions())[2]),
    Row("VortexKnotSystem.evolve", args={"dt": 0.01, "steps": 1}, instance=vortex_system,
        read=lambda result, obj: obj.get_positions()),
    # Certificates and the gate
    Row("GeometryCertificateAPI.evaluate_tube_geometry", args={"pts": TREFOIL, "tube_radius": 0.1}),
    Row("GeometryCertificateAPI.evaluate_contact_saturation",
        args={"contact_pressures": [0.5, 0.9, 0.25], "saturation_pressure": 1.0}),
    Row("GeometryCertificateAPI.chronos_first_hitting",
        args={"times": [0.0, 1.0, 2.0, 3.0], "observable": [-1.0, -0.5, 0.5, 1.5], "threshold": 0.0},
        closed_form=ClosedForm(
            first_hitting, result=lambda r: r.first_hitting_time, sample=hitting_sample,
            cases=({"times": [0.0, 1.0], "observable": [-1e308, 1e308], "threshold": 0.0},
                   {"times": [0.0, 1.0], "observable": [-1.0, 1.0], "threshold": 0.0},
                   {"times": [1e300, 3e300], "observable": [-2e-300, 2e-300], "threshold": 1e-300}))),
    Row("GeometryCertificateAPI.rank9_from_singular_values",
        args={"singular_values": [9.0, 8.0, 7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0]}),
    Row("GeometryCertificateAPI.sha256_hex_of_points",
        non_finite="a fingerprint of the coordinates' bits: NaN and infinities have bits of their own, and the hex "
                   "text holds no number"),
    Row("PolygonalSmoothCertificateAPI.evaluate",
        args={"polygon_pts": TREFOIL, "smooth_pts": ring(96), "tube_radius": 0.05, "hausdorff_tol": 0.5,
              "tangent_tol": 0.5, "curvature_tol": 0.5}),
    Row("PolygonalSmoothCertificateAPI.fingerprint_points",
        non_finite="a fingerprint of the coordinates' bits: NaN and infinities have bits of their own, and the hex "
                   "text holds no number"),
    Row("BiotSavartGateAPI.evaluate",
        args={"observable": 1 / (4 * math.pi), "estimated_limit": 0.08, "boundary_margin": 1.0,
              "min_boundary_margin": 0.5, "sample_count": 100, "regularization_id": "3_1"},
        non_finite=NonFinite(exempt={"estimated_limit=*": "not read: the four-pi mode compares with 1/(4 pi)"})),
    # Ideal-knot regime
    *rows("IdealKnotRegimeAPI.epsilon_kappa", "IdealKnotRegimeAPI.epsilon_sep", args={"arg0": 0.1, "arg1": 2.0}),
    Row("IdealKnotRegimeAPI.classify_regime", args={"eps_kappa": 0.1, "eps_sep": 0.05}),
    Row("IdealKnotRegimeAPI.moffatt_ricca_helicity", args={"arg0": 1.0, "arg1": 3.0, "arg2": 0.5}),
    Row("IdealKnotRegimeAPI.evaluate", args={"a_core": 0.1, "kappa_max": 1.0, "d_sep": 2.0, "gamma": 1.0,
                                             "writhe": 3.0, "twist": 0.5}),
]

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS = {
        'min_self_distance_sampled': {
        'points[16][1]=nan': "fault: is passed over: the valid call's result 1.24398",
    },
    'min_self_distance_exactish': {
        **each('block.a_x[*', 'block.b_x[*', 'block.a_y[*', 'block.b_y[*', 'block.a_z[*', 'block.b_z[*',
               reason='fault: gives 0.0'),
    },
    'build_invariants_from_fourier_block': {
        **each('block.a_x[*', 'block.b_x[*', 'block.a_y[*', 'block.b_y[*', 'block.a_z[*', 'block.b_z[*',
               reason='fault: refused as "points must have finite coordinates."'),
        'hyperbolic_volume=*': 'fault: gives ropelength_lower_bound_ok True',
    },
    'build_invariants_from_fseries': {
        'hyperbolic_volume=*': 'fault: gives ropelength_lower_bound_ok True',
    },
    'predict_particle_from_fourier_block': {
        **each('block.a_x[*', 'block.b_x[*', 'block.a_y[*', 'block.b_y[*', 'block.a_z[*', 'block.b_z[*',
               reason='fault: refused as "points must have finite coordinates."'),
        **each('hyperbolic_volume=nan',
               reason=("fault: is passed over: the valid call's result {gate: Shielded, gate_factor: 1.0, mass_kg: "
                       '9.10938e-31, ...')),
    },
    'predict_particle_from_fseries': {
        **each('hyperbolic_volume=nan',
               reason=("fault: is passed over: the valid call's result {gate: Shielded, gate_factor: 1.0, mass_kg: "
                       '9.10938e-31, ...')),
    },
    'compute_linking_number': {
        **each('arg0[*', 'arg1[*',
               reason='fault: gives 0'),
    },
    'compute_centerline_helicity': {
        'arg1[16][1]=nan': "fault: is passed over: the valid call's result -2.88667",
    },
    'detect_reconnection_candidates': {
        'arg0[16][1]=nan': "fault: is passed over: the valid call's result [[0, 47]]",
        **each('arg1=nan', 'arg1=-inf',
               reason='fault: gives []'),
        'arg1=+inf': 'fault: gives [[0, 5], [0, 6], [0, 7], [0, 8], ...]',
    },
    'estimate_crossing_number': {
        'r[*': 'fault: gives 1',
    },
    'pd_from_curve': {
        **each('P3[*', 'min_angle_deg=nan', 'depth_tol=nan',
               reason=("fault: is passed over: the valid call's result [[6, 1, 7, 2], [12, 9, 1, 10], [7, 2, 8, 3], "
                       '[8, 3, 9, 4]...')),
        **each('min_angle_deg=+inf', 'depth_tol=+inf',
               reason='fault: raises RuntimeError: Failed to extract PD from any projection.'),
    },
    'GeometryCertificateAPI.evaluate_tube_geometry': {
        'curvature_tol=+inf': 'fault: gives status Pass',
    },
    'GeometryCertificateAPI.evaluate_contact_saturation': {
        **each('saturation_pressure=+inf', 'ratio_epsilon=+inf', 'pressure_floor=+inf',
               reason='fault: gives status Pass'),
    },
    'GeometryCertificateAPI.rank9_from_singular_values': {
        'max_conditioning=+inf': 'fault: gives status Pass',
    },
    'PolygonalSmoothCertificateAPI.evaluate': {
        **each('polygon_pts[16][1]=nan',
               reason="fault: gives {curvature_error: 0.0, hausdorff_bound: 0.0, polygon_hash: 'ce6a769..."),
        **each('polygon_pts[16][2]=+inf',
               reason="fault: gives {curvature_error: 0.0, hausdorff_bound: 0.0, polygon_hash: 'f704b77..."),
        **each('polygon_pts[16][0]=-inf',
               reason="fault: gives {curvature_error: 0.0, hausdorff_bound: 0.0, polygon_hash: '0c0747e..."),
        **each('smooth_pts[*', 'tube_radius=nan', 'tube_radius=-inf', 'hausdorff_tol=nan', 'hausdorff_tol=-inf',
               'tangent_tol=nan', 'tangent_tol=-inf', 'curvature_tol=nan', 'curvature_tol=-inf',
               reason="fault: gives {curvature_error: 0.0, hausdorff_bound: 0.0, polygon_hash: '071deac..."),
        'tangent_tol=+inf': 'fault: gives status Pass',
    },
    'BiotSavartGateAPI.evaluate': {
        'residual_tol=+inf': 'fault: gives status Pass',
    },
    'IdealKnotRegimeAPI.classify_regime': {
        'order_one=-inf': 'fault: gives Compact',
    },
}

NOT_READ = {
    'SimpleInvariantXiModel.compute_xi': ('K.ropelength_like=nan', 'K.writhe=nan', 'K.min_self_distance=nan',
        'K.bending_energy=nan', 'K.thickness_rad=nan', 'K.ropelength_rad=nan', 'K.ropelength_diam=nan',
        'K.minrad_min=nan', 'K.dcsd_min=nan', 'K.contact_residual=nan', 'K.contact_entropy=nan'),
    'SimpleInvariantXiModel.assign_gate': ('K.hyperbolic_volume=nan', 'K.ropelength_like=nan', 'K.ropelength=nan',
        'K.writhe=nan', 'K.min_self_distance=nan', 'K.bending_energy=nan', 'K.thickness_rad=nan',
        'K.ropelength_rad=nan', 'K.ropelength_diam=nan', 'K.minrad_min=nan', 'K.dcsd_min=nan',
        'K.contact_residual=nan', 'K.contact_entropy=nan'),
    'ZUVCanonicalXiModel.compute_xi': ('K.ropelength_like=nan', 'K.min_self_distance=nan', 'K.bending_energy=nan',
        'K.thickness_rad=nan', 'K.ropelength_rad=nan', 'K.ropelength_diam=nan', 'K.minrad_min=nan', 'K.dcsd_min=nan',
        'K.contact_residual=nan', 'K.contact_entropy=nan'),
    'MassFunctional.__init__': ('constants.m_e=nan', 'constants.rho_f=nan', 'constants.v_swirl=nan',
        'constants.c=nan', 'constants.rho_horn=nan'),
    'MassFunctional.evaluate': ('K.ropelength_like=*', 'K.writhe=*', 'K.min_self_distance=*', 'K.bending_energy=*',
        'K.thickness_rad=*', 'K.ropelength_rad=*', 'K.ropelength_diam=*', 'K.minrad_min=*', 'K.dcsd_min=*',
        'K.contact_residual=*', 'K.contact_entropy=*'),
    'KnotParticleModel.predict': ('K.ropelength=nan', 'K.min_self_distance=nan', 'K.bending_energy=nan',
        'K.thickness_rad=nan', 'K.ropelength_rad=nan', 'K.ropelength_diam=nan', 'K.minrad_min=nan', 'K.dcsd_min=nan',
        'K.contact_residual=nan', 'K.contact_entropy=nan'),
    'make_knot_report_row': ('K.ropelength_like=nan', 'K.writhe=nan', 'K.min_self_distance=nan',
        'K.bending_energy=nan', 'K.thickness_rad=nan', 'K.ropelength_rad=nan', 'K.ropelength_diam=nan',
        'K.minrad_min=nan', 'K.dcsd_min=nan', 'K.contact_residual=nan', 'K.contact_entropy=nan', 'D.gate_factor=nan'),
    'evaluate_single_knot': ('K.ropelength_like=*', 'K.writhe=*', 'K.min_self_distance=*', 'K.bending_energy=*',
        'K.thickness_rad=*', 'K.ropelength_rad=*', 'K.ropelength_diam=*', 'K.minrad_min=*', 'K.dcsd_min=*',
        'K.contact_residual=*', 'K.contact_entropy=*', 'constants.lambda_c=nan', 'constants.lambda_c=+inf',
        'constants.rho_f=*', 'constants.rho_horn=*'),
    'evaluate_single_knot_zuv_canonical': ('K.ropelength_like=*', 'K.min_self_distance=*', 'K.bending_energy=*',
        'K.thickness_rad=*', 'K.ropelength_rad=*', 'K.ropelength_diam=*', 'K.minrad_min=*', 'K.dcsd_min=*',
        'K.contact_residual=*', 'K.contact_entropy=*', 'constants.lambda_c=nan', 'constants.lambda_c=+inf',
        'constants.rho_f=*', 'constants.rho_horn=*', 'constants.m_e=+inf', 'constants.c=+inf'),
    'evaluate_knot_dataset': ('dataset[0].inv.ropelength_like=nan', 'dataset[0].inv.writhe=nan',
        'dataset[0].inv.min_self_distance=nan', 'dataset[0].inv.bending_energy=nan',
        'dataset[0].inv.thickness_rad=nan', 'dataset[0].inv.ropelength_rad=nan', 'dataset[0].inv.ropelength_diam=nan',
        'dataset[0].inv.minrad_min=nan', 'dataset[0].inv.dcsd_min=nan', 'dataset[0].inv.contact_residual=nan',
        'dataset[0].inv.contact_entropy=nan', 'constants.lambda_c=nan', 'constants.rho_f=nan',
        'constants.rho_horn=nan'),
    'evaluate_knot_dataset_zuv_canonical': ('dataset[0].inv.ropelength_like=nan',
        'dataset[0].inv.min_self_distance=nan', 'dataset[0].inv.bending_energy=nan',
        'dataset[0].inv.thickness_rad=nan', 'dataset[0].inv.ropelength_rad=nan', 'dataset[0].inv.ropelength_diam=nan',
        'dataset[0].inv.minrad_min=nan', 'dataset[0].inv.dcsd_min=nan', 'dataset[0].inv.contact_residual=nan',
        'dataset[0].inv.contact_entropy=nan', 'constants.lambda_c=nan', 'constants.rho_f=nan',
        'constants.rho_horn=nan'),
    'format_ideal_ab_header': ('ab.components[0].A0[1]=nan', 'ab.components[0].B0[1]=nan',
        'ab.components[0].fourier.a_x[21]=nan', 'ab.components[0].fourier.b_x[21]=nan',
        'ab.components[0].fourier.a_y[21]=nan', 'ab.components[0].fourier.b_y[21]=nan',
        'ab.components[0].fourier.a_z[21]=nan', 'ab.components[0].fourier.b_z[21]=nan', 'ab.fourier.a_x[21]=nan',
        'ab.fourier.b_x[21]=nan', 'ab.fourier.a_y[21]=nan', 'ab.fourier.b_y[21]=nan', 'ab.fourier.a_z[21]=nan',
        'ab.fourier.b_z[21]=nan'),
    'evaluate_ideal_ab_components': ('ab.L=nan', 'ab.D=nan', 'ab.fourier.a_x[21]=nan', 'ab.fourier.b_x[21]=nan',
        'ab.fourier.a_y[21]=nan', 'ab.fourier.b_y[21]=nan', 'ab.fourier.a_z[21]=nan', 'ab.fourier.b_z[21]=nan'),
}
NOT_READ['ZUVCanonicalXiModel.assign_gate'] = NOT_READ['SimpleInvariantXiModel.assign_gate']
NOT_READ['MassFunctional.evaluate_electron_normalized'] = NOT_READ['MassFunctional.evaluate']
NOT_READ['KnotParticleModel.assign_gate'] = NOT_READ['SimpleInvariantXiModel.assign_gate']
NOT_READ['KnotParticleModel.compute_xi'] = NOT_READ['KnotParticleModel.predict']

ROWS = found(ROWS, FAULTS, NOT_READ)
