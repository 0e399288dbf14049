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
from numeric_relations import (EXTREMES, SMALLER, ClosedForm, Default, NonFinite, Row, Scale, Translation, at, each,
                               found, log_uniform, rows)
from tolvane import _native

TREFOIL = ring(48)
LIFTED = ring(48, 3.0)
HOPF_A = np.stack([np.cos(t := 2 * np.pi * np.arange(40) / 40), np.sin(t), 0 * t], 1)
HOPF_B = np.stack([1 + np.cos(t), 0 * t, np.sin(t)], 1)  # linked once with HOPF_A
TANGENTS = np.roll(TREFOIL, -1, 0) - TREFOIL
# The trefoil sampled a quarter of a step further on: close to TREFOIL in every figure of the smooth certificate.
SHIFTED_TREFOIL = np.stack([np.sin(t := 2 * np.pi * (np.arange(48) + 0.25) / 48) + 2 * np.sin(2 * t),
                            np.cos(t) - 2 * np.cos(2 * t), -np.sin(3 * t)], 1)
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
# Hyperbolic, so that the builders read the volume (they pass over the volume of a knot that is not).
METADATA = {"knot_name": "3_1", "crossing_number": 3, "braid_index": 2, "seifert_genus": 1, "hyperbolic": True,
            "hyperbolic_volume": 0.5, "nsamples": SAMPLES}
# The builders' rule for the catalogue volume: one not above 0, NaN among them, is stored as 0.0.
VOLUME_RULE = {"hyperbolic_volume=nan": "the builders' rule: a volume not above 0, NaN among them, is stored as 0.0",
               "hyperbolic_volume=-inf": "the builders' rule: a volume not above 0, NaN among them, is stored as 0.0"}
# An infinite volume is stored as it is; the record's only verdict, ropelength_lower_bound_ok, is the tube analysis's
# of the sampled polygon, which no catalogue number enters.
STORED_VOLUME = {"hyperbolic_volume=+inf": "stored as given (hyperbolic_volume inf); ropelength_lower_bound_ok is the "
                                           "tube analysis's verdict on the polygon, which the volume never enters"}
HELICITY_GRID = {"grid_size": 12, "spacing": 0.5, "interior_margin": 2, "nsamples": 100}


def energy_params() -> _native.FilamentEnergyParams:
    params = _native.FilamentEnergyParams()
    params.nsamples = SAMPLES
    return params


def vortex_system() -> _native.VortexKnotSystem:
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(40)
    return system


# The figures and verdict of a tube certificate, without the fingerprint of the points (which changes with every
# scaling and holds no number).
CERTIFICATE_FIGURES = ("status", "minimum_separation", "minimum_radius_of_curvature", "tube_radius", "thickness_margin",
                       "discretization_error")

# The block's coefficients: each scaling multiplies all six.
COEFFICIENTS = ("block.a_x", "block.b_x", "block.a_y", "block.b_y", "block.a_z", "block.b_z")
# The curve measures of core/knot_data/fourier_eval.cpp (their rows are here since this area registers them) read
# derivatives and differences beyond sizes 2^+-150 scaled by powers of two: 2^+-151 is the first size they frame.
FRAMED_KS = (1, -1, 10, -10, 80, -80, 151, -151, 300, -300, 600, -600, 900, -900)

# The Gauss sums skip pairs nearer than a fixed 1e-6 (kept): for these curves the relation holds from size 2^-18 up.
CUT_KS = (1, -1, 10, -10, 18, -18, 80, 300, 600, 900)
CUT_RANGE = "the Gauss sum skips pairs nearer than the fixed 1e-6: the relation holds from size 2^-18 up"


# ---- the default relations: reasons (each stated in the overload's stub entry) and faults ----

GAUSS_CUT = "nearer than 1e-6 are skipped"
KERNEL_VOLUME = "The kernel adds 1e-12, a volume, to |R|^3"
FOURIER_CUTS = "skips pairs of samples nearer than 1e-6"
CATALOGUE = "the catalogue numbers are of other kinds than the curve's lengths"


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


def helicity_sample(rng):
    """A circulation and a writhe and twist of any sign, anywhere in the double range."""
    return {"arg0": log_uniform(rng, 1e-200, 1e200, signed=True),
            "arg1": log_uniform(rng, 1e-300, 1e300, signed=True), "arg2": log_uniform(rng, 1e-300, 1e300, signed=True)}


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
    Row("KnotParticleModel.assign_gate", args={"K": INVARIANTS}, non_finite=NonFinite(exempt={
        "K.bending_energy=+inf": "an infinite bending energy exceeds the gate's 20: Exposed is the honest class",
        "K.min_self_distance=nan": "the documented rule: a NaN separation is decided by the other two tests"})),
    Row("KnotParticleModel.predict", args={"K": INVARIANTS}, non_finite=NonFinite(exempt={
        "K.bending_energy=+inf": "an infinite bending energy exceeds the gate's 20: Exposed is the honest class"})),
    Row("KnotParticleModel.compute_xi", args={"K": INVARIANTS}),
    # Fourier curve data
    Row("index_of_ideal_id", non_finite="reads the blocks' identifiers only: no number of them enters the result"),
    Row("index_of_largest_block", non_finite="reads the blocks' harmonic counts only: no coefficient enters the "
                                             "result"),
    Row("evaluate_fourier_block", args={"block": BLOCK, "s": [0.1, 0.7, 2.5]}, scale=Scale(COEFFICIENTS, degree=1)),
    Row("evaluate_with_derivatives", args={"block": BLOCK, "s": 0.7}, scale=Scale(COEFFICIENTS, degree=1)),
    Row("curvature_exact", args={"block": BLOCK, "s": [0.1, 0.7, 2.5]},
        scale=Scale((*COEFFICIENTS, "eps"), degree=-1, ks=FRAMED_KS,
                    why="eps floors the speed |r'|: a length, scaled along")),
    Row("length_exact", args={"block": BLOCK, "nsamples": SAMPLES}, scale=Scale(COEFFICIENTS, degree=1, ks=FRAMED_KS)),
    Row("bending_energy_exact", args={"block": BLOCK, "nsamples": SAMPLES},
        scale=Scale((*COEFFICIENTS, "eps"), degree=-1, ks=FRAMED_KS,
                    why="eps floors the speed |r'|: a length, scaled along")),
    Row("mode_energies", args={"block": BLOCK}, scale=Scale(COEFFICIENTS, degree=2)),
    Row("min_self_distance_sampled", args={"points": TREFOIL}, scale=Scale(("points",), degree=1, ks=FRAMED_KS),
        translation=Translation(("points",), rounding=4.0, why="a distance of moved points: their rounding"),
        non_finite=NonFinite(exempt={"points*=nan": "the library's rule: a NaN distance leaves the least distance "
                                                    "unchanged, so a NaN point is passed over"})),
    Row("min_self_distance_exactish", args={"block": BLOCK, "nsamples": SAMPLES},
        scale=Scale(COEFFICIENTS, degree=1, ks=FRAMED_KS)),
    Row("describe_fourier_block", args={"block": BLOCK, "nsamples": SAMPLES},
        scale=Scale(COEFFICIENTS, degree={".L": 1, ".min_self_distance": 1, ".bending_energy": -1, ".writhe": 0,
                                          ".mode_energy": 2}, ks=(1, -1, 10, -10, 80, 151, 300, 600, 900),
                    why="two fixed cuts (kept): the writhe's Gauss sum skips pairs nearer than 1e-6, which on 256 "
                        "samples of this trefoil holds from size 2^-10 up (2^-18 loses 4e-5 of it), and the bending "
                        "quadrature floors the speed at 1e-12, which holds from about 2^-40 up"),
        default=Default(opt_out=at("lengths", steps=SMALLER, reason=FOURIER_CUTS))),
    Row("build_invariants_from_fourier_block", args={"block": BLOCK, **METADATA},
        non_finite=NonFinite(exempt={**VOLUME_RULE, **STORED_VOLUME}),
        default=Default(all=False, odd_rel=1e-12, why=(
            f"{CATALOGUE}; minrad_min is the least over 256 sampled corners, which a rounding of the coefficients "
            "moves by 1e-13 of itself"), opt_out=at("lengths", steps=("degree", *SMALLER), reason=(
                "the tube figures are `resolved_tube_analyze`'s, whose contact_tol is a length")))),
    Row("build_invariants_from_fseries", args={"path": FSERIES, **METADATA},
        non_finite=NonFinite(exempt={**VOLUME_RULE, **STORED_VOLUME})),
    Row("predict_particle_from_fourier_block", args={"block": BLOCK, **METADATA},
        non_finite=NonFinite(exempt=VOLUME_RULE),
        default=Default(all=False, why=CATALOGUE, opt_out={"lengths *": "against fixed bounds"})),
    Row("predict_particle_from_fseries", args={"path": FSERIES, **METADATA}, non_finite=NonFinite(exempt=VOLUME_RULE)),
    Row("make_knot_report_row", args=lambda: {"K": INVARIANTS, "D": _native.evaluate_single_knot(INVARIANTS)}),
    # The mass xi (rho_m r_c^3 gate) / S_t^2 keeps its exponents apart, so the default relations hold at every scale:
    # r_c scaled by 2^-300 gave mass_ratio 0.0 for 1.69e-297, every constant x1e100 inf for 1.43e274, and the
    # canonical model's zero xi for this record times a scale overflowed at 2^600 NaN for 0.0.
    *(Row(key, args=args) for key, args in (
        ("evaluate_single_knot", {"K": INVARIANTS}), ("evaluate_knot_dataset", {"dataset": [STATE]}),
        ("evaluate_single_knot_zuv_canonical", {"K": INVARIANTS}),
        ("evaluate_knot_dataset_zuv_canonical", {"dataset": [STATE]}))),
    Row("fourier_knot_eval", args={"a_x": [0.0, 0.0, 0.0], "b_x": [1.0, 2.0, 0.0], "a_y": [1.0, -2.0, 0.0],
                                   "b_y": [0.0, 0.0, 0.0], "a_z": [0.0, 0.0, 0.0], "b_z": [0.0, 0.0, -1.0],
                                   "s": [0.1, 0.7, 2.5]}),
    # Curve topology
    Row("compute_writhe", args={"arg0": TREFOIL},
        scale=Scale(("arg0",), degree=0, ks=CUT_KS, why=CUT_RANGE),
        translation=Translation(("arg0",)),
        default=Default(points=("arg0",), opt_out=at("lengths", steps=SMALLER, reason=GAUSS_CUT))),
    Row("compute_linking_number", args={"arg0": HOPF_A, "arg1": HOPF_B},
        scale=Scale(("arg0", "arg1"), degree=0, ks=CUT_KS, why=CUT_RANGE),
        translation=Translation(("arg0", "arg1")),
        default=Default(points=("arg0", "arg1"), opt_out=at("lengths", steps=SMALLER, reason=GAUSS_CUT))),
    # Tangents and frame vectors, no positions; their twist is 0 to rounding, held against terms of size 1.
    Row("compute_twist", args={"arg0": TREFOIL, "arg1": TANGENTS},
        default=Default(points=(), terms={"": 1.0}, why="the twist of these frames is 0 to rounding")),
    Row("compute_centerline_helicity", args={"arg0": TREFOIL, "arg1": TANGENTS},
        non_finite=NonFinite(exempt={"arg1*": "not read: the helicity is the writhe of the first curve alone"}),
        scale=Scale(("arg0",), degree=0, ks=CUT_KS, why=CUT_RANGE),
        translation=Translation(("arg0",)),
        default=Default(points=("arg0",), opt_out=at("lengths", "all", steps=SMALLER, reason=GAUSS_CUT))),
    Row("detect_reconnection_candidates", args={"arg0": TREFOIL, "arg1": 1.0},
        non_finite=NonFinite(exempt={
            "arg1=nan": "the library's rule: a NaN threshold gives no pair",
            "arg1=-inf": "no distance is below -inf: no pair is the honest answer",
            "arg1=+inf": "every distance is below +inf: every pair five apart is the honest answer"}),
        scale=Scale(("arg0", "arg1"), degree=0),
        translation=Translation(("arg0",)), default=Default(points=("arg0",), lengths=("arg0", "arg1"))),
    Row("evaluate_fourier_series", args={"arg0": [(0.0,) * 6, *ROWS_OF_TREFOIL], "arg1": [0.1, 0.7, 2.5]}),
    Row("writhe_gauss_curve", args={"arg0": TREFOIL, "arg1": TANGENTS},
        scale=Scale(("arg0", "arg1"), degree=0, ks=CUT_KS, why=CUT_RANGE),
        translation=Translation(("arg0",)),
        default=Default(points=("arg0",), opt_out=at("lengths", "all", steps=SMALLER, reason=GAUSS_CUT))),
    Row("estimate_crossing_number", args={"r": TREFOIL},
        scale=Scale(("r",), degree=0),
        translation=Translation(("r",), shifts=(1e3, 1e6, 1e12, 1e14, 1e15))),
    Row("pd_from_curve", args={"P3": TREFOIL},
        scale=Scale(("P3", "depth_tol"), degree=0, why="depth_tol is a length: it scales with the curve"),
        translation=Translation(("P3",)),
        default=Default(all=False, why="min_angle_deg is an angle, the points and depth_tol lengths", opt_out={
            "min_angle_deg *": "RuntimeError when no projection gives a code"})),
    # Field grids and helicity
    Row("compute_biot_savart_velocity_grid", args={"curve": TREFOIL, "grid_points": LIFTED[:6]},
        scale=Scale(("curve", "grid_points"), degree=-1, ks=(1, -1, 10, 80, 300, 340, 600, 900), rel=1e-11, why=(
            "the closed-polyline kernel adds 1e-12, a volume, to |R|^3: the velocity moves by about 1e-12 / |R|^3 "
            "relative, within 1e-11 from size 2^-1 up (0.08 % at 2^-10)")),
        default=Default(odd_rel=1e-11, why="the kernel's 1e-12 moves the velocity by about 1e-12 / |R|^3 relative",
                        opt_out=at("lengths", steps=(*SMALLER, "x0.1"), reason=KERNEL_VOLUME))),
    Row("compute_vorticity_grid", args={"velocity": np.random.default_rng(5).normal(size=(64, 3)),
                                        "shape": [4, 4, 4], "spacing": 0.5}),
    Row("extract_interior_field", args={"field": np.random.default_rng(5).normal(size=(64, 3)),
                                        "shape": [4, 4, 4], "margin": 1}),
    Row("compute_helicity_invariants", args={"v_sub": TANGENTS, "w_sub": np.roll(TANGENTS, 5, 0),
                                             "r_sq": np.linspace(0.5, 1.5, 48)}),
    # The grid's spacing is a length of the field the curve makes.
    Row("compute_helicity_from_fourier_block", args={"block": BLOCK, **HELICITY_GRID},
        default=Default(lengths=(*COEFFICIENTS, "spacing"), opt_out={
            "lengths degree": "so a_mu depends on the size", "lengths *": KERNEL_VOLUME})),
    Row("compute_helicity_from_fseries", args={"path": FSERIES, **HELICITY_GRID}),
    Row("batch_helicity_from_dir", args={"root_dir": os.path.dirname(FSERIES), **HELICITY_GRID}),
    Row("compute_filament_energy_from_fseries", args=lambda: {"path": FSERIES, "params": energy_params()}),
    # eps is added to |d1|^3, a volume: with eps 0 the curvature is scale-free.
    Row("compute_curvature", args={"points": TREFOIL, "eps": 0.0}, scale=Scale(("points",), degree=-1, ks=FRAMED_KS)),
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
    Row("GeometryCertificateAPI.evaluate_tube_geometry", args={"pts": TREFOIL, "tube_radius": 0.1},
        scale=Scale(("pts", "tube_radius", "separation_tol"),
                    degree={".minimum_separation": 1, ".minimum_radius_of_curvature": 1, ".tube_radius": 1,
                            ".thickness_margin": 1, ".discretization_error": 0}),
        translation=Translation(("pts",), rounding=64.0, why="the figures are distances of the moved points"),
        read=lambda result, obj: {name: getattr(result, name) for name in CERTIFICATE_FIGURES}),
    Row("GeometryCertificateAPI.evaluate_contact_saturation",
        args={"contact_pressures": [0.5, 0.9, 0.25], "saturation_pressure": 1.0, "pressure_floor": 0.3},
        scale=Scale(("contact_pressures", "saturation_pressure", "pressure_floor"),
                    degree={".peak_contact_pressure": 1, ".saturation_pressure": 1, ".saturation_ratio": 0})),
    Row("GeometryCertificateAPI.chronos_first_hitting",
        args={"times": [0.0, 1.0, 2.0, 3.0], "observable": [-1.0, -0.5, 0.5, 1.5], "threshold": 0.1},
        scale=(Scale(("times",), degree={".first_hitting_time": 1, ".threshold": 0}, name="times"),
               Scale(("observable", "threshold"), degree={".first_hitting_time": 0, ".threshold": 1},
                     name="observable")),
        closed_form=ClosedForm(
            first_hitting, result=lambda r: r.first_hitting_time, sample=hitting_sample,
            cases=({"times": [0.0, 1.0], "observable": [-1e308, 1e308], "threshold": 0.0},
                   {"times": [0.0, 1.0], "observable": [-1.0, 1.0], "threshold": 0.0},
                   {"times": [1e300, 3e300], "observable": [-2e-300, 2e-300], "threshold": 1e-300},
                   {"times": [-1e308, 1e308], "observable": [-1.0, 3.0], "threshold": 0.0},
                   {"times": [0.0, 1e300], "observable": [-3e-320, 7.0], "threshold": 0.0}))),
    Row("GeometryCertificateAPI.rank9_from_singular_values",
        args={"singular_values": [9.0, 8.0, 7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0]},
        scale=Scale(("singular_values",), degree={".singular_values": 1, ".conditioning": 0}),
        default=Default(all=False, why="tau_rank and max_conditioning are ratios of singular values")),
    Row("GeometryCertificateAPI.sha256_hex_of_points",
        non_finite="a fingerprint of the coordinates' bits: NaN and infinities have bits of their own, and the hex "
                   "text holds no number"),
    # A pair that passes, so that the relation sees an unusable number turn the verdict to Indeterminate. The lengths
    # scale with curvature_tol inversely: the Hausdorff bound and thickness go as 2^k, the curvature error as 2^-k,
    # the tangent error and the verdict stay, at every k.
    Row("PolygonalSmoothCertificateAPI.evaluate",
        args={"polygon_pts": TREFOIL, "smooth_pts": SHIFTED_TREFOIL, "tube_radius": 0.05, "hausdorff_tol": 0.1,
              "tangent_tol": 0.2, "curvature_tol": 0.1},
        default=Default(
            inverse=("curvature_tol",), all=False, odd_rel=1e-12, terms={".hausdorff_bound": 6.0},
            why=("tangent_tol is an angle and curvature_tol an inverse length; the curvature error is a difference of "
                 "curvatures of nearby curves, 1e-12 of them after a rounding of the points, and the Hausdorff bound "
                 "a small distance between them, which rounds with their coordinates (of size 6)"))),
    Row("PolygonalSmoothCertificateAPI.fingerprint_points",
        non_finite="a fingerprint of the coordinates' bits: NaN and infinities have bits of their own, and the hex "
                   "text holds no number"),
    Row("BiotSavartGateAPI.evaluate",
        args={"observable": 1 / (4 * math.pi), "estimated_limit": 0.08, "boundary_margin": 1.0,
              "min_boundary_margin": 0.5, "sample_count": 100, "regularization_id": "3_1"},
        non_finite=NonFinite(exempt={"estimated_limit=*": "not read: the four-pi mode compares with 1/(4 pi)"})),
    # Ideal-knot regime
    Row("IdealKnotRegimeAPI.epsilon_kappa", args={"arg0": 0.1, "arg1": 2.0},
        scale=(Scale(("arg0",), degree=1, name="a_core"), Scale(("arg1",), degree=1, name="kappa_max"))),
    Row("IdealKnotRegimeAPI.epsilon_sep", args={"arg0": 0.1, "arg1": 2.0},
        scale=(Scale(("arg0", "arg1"), degree=0, name="lengths"), Scale(("arg0",), degree=1, name="a_core"))),
    Row("IdealKnotRegimeAPI.classify_regime", args={"eps_kappa": 0.1, "eps_sep": 0.05}),
    Row("IdealKnotRegimeAPI.moffatt_ricca_helicity", args={"arg0": 1.0, "arg1": 3.0, "arg2": 0.5},
        scale=(Scale(("arg0",), degree=2, name="gamma"), Scale(("arg1", "arg2"), degree=1, name="writhe")),
        closed_form=ClosedForm(
            lambda arg0, arg1, arg2: arg0 ** 2 * (arg1 + arg2), sample=helicity_sample,
            cases=({"arg0": 1e160, "arg1": 1e-100, "arg2": 0.0}, {"arg0": 1e-160, "arg1": 1e300, "arg2": 0.0},
                   {"arg0": 1e-10, "arg1": 1e308, "arg2": 1e308}, {"arg0": 3e-155, "arg1": -2.0, "arg2": 1e-3}))),
    Row("IdealKnotRegimeAPI.evaluate", args={"a_core": 0.1, "kappa_max": 1.0, "d_sep": 2.0, "gamma": 1.0,
                                             "writhe": 3.0, "twist": 0.5},
        scale=Scale(("gamma",), degree={".helicity_moffatt_ricca": 2, "*": 0}, name="gamma")),
]

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS: dict[str, dict[str, str]] = {}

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
    'KnotParticleModel.predict': ('K.ropelength=nan', 'K.thickness_rad=nan', 'K.ropelength_rad=nan',
        'K.ropelength_diam=nan', 'K.minrad_min=nan', 'K.dcsd_min=nan', 'K.contact_residual=nan',
        'K.contact_entropy=nan'),
    'KnotParticleModel.assign_gate': ('K.hyperbolic_volume=nan', 'K.ropelength_like=nan', 'K.ropelength=nan',
        'K.writhe=nan', 'K.thickness_rad=nan', 'K.ropelength_rad=nan', 'K.ropelength_diam=nan', 'K.minrad_min=nan',
        'K.dcsd_min=nan', 'K.contact_residual=nan', 'K.contact_entropy=nan'),
    'KnotParticleModel.compute_xi': ('K.ropelength=nan', 'K.bending_energy=nan', 'K.thickness_rad=nan',
        'K.ropelength_rad=nan', 'K.ropelength_diam=nan', 'K.minrad_min=nan', 'K.dcsd_min=nan',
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
        'constants.rho_f=*', 'constants.rho_horn=*'),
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

ROWS = found(ROWS, FAULTS, NOT_READ)
