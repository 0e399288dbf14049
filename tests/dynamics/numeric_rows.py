"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/dynamics: Biot-Savart kernels, filament systems and their guard, reach and clearance, frames, field kernels and
the closed-form fluid, vorticity, thermodynamic, gravity and clock-field formulas."""

from __future__ import annotations

import mpmath
import numpy as np

from entry_arguments import ring
from numeric_relations import ClosedForm, NonFinite, Row, Scale, Translation, each, log_uniform, rows

TREFOIL = ring(40)
TANGENTS = np.roll(TREFOIL, -1, 0) - TREFOIL
LIFTED = ring(40, 3.0)
FIELD = np.random.default_rng(7).normal(size=(64, 3))  # a 4 x 4 x 4 grid of vectors
OPTIONS = {"a_sim": 0.05, "core_delta": 0.25, "lia_constant": 0.25, "core_radius": 0.01}


def filaments():
    return [{"points": TREFOIL.copy(), "circulation": 1.0}, {"points": LIFTED.copy(), "circulation": 0.5}]


def unread(*labels: str, why: str) -> dict[str, str]:
    return {label: f"not read: {why}" for label in labels}


# Elongated cloud for the principal frame: axes of lengths 3, 1 and 0.2, turned off the coordinate axes.
CLOUD = np.random.default_rng(11).normal(size=(60, 3)) * [3.0, 1.0, 0.2] @ np.array(
    [[0.8, 0.6, 0.0], [-0.48, 0.64, 0.6], [0.36, -0.48, 0.8]])
SPIN = np.cross([0.1, -0.2, 0.3], CLOUD) + [0.5, 0.0, -0.25]



# From 2^340 on |R|^3 of the plain terms overflows: they are formed in exact power-of-two frames there.
POLYLINE_KS = (1, -1, 10, 80, 300, 340, 600, 900)
POLYLINE_CORE = ("the closed-polyline kernel adds 1e-12, a volume, to |R|^3: the velocity moves by about 1e-12 / |R|^3 "
                 "relative, within 1e-11 from size 2^-1 up (0.08 % at 2^-10)")

CUTOFF_RULE = "the library's rule: a pair counts only when its squared distance is above 0, which a NaN one is not"
CFL_RULE = "the library's rule: NaN edge lengths and speeds are passed over, a NaN quotient gives 1e-6"


def offset_reference(c13):
    """1/sqrt(1 - c13) - 1, written as c13 / (r (1 + r)) with r = sqrt(1 - c13) so that it cancels at no precision."""
    root = mpmath.sqrt(1 - c13)
    return c13 / (root * (1 + root))


def gw170817_verdict(c13, tolerance=mpmath.mpf(1e-15)):
    """1 when the true fractional offset of the tensor speed is within the tolerance, else 0."""
    return mpmath.mpf(1 if abs(offset_reference(c13)) <= tolerance else 0)


def near_the_bound(rng):
    """c13 whose true offset (about c13 / 2) lies within 50 % of the default tolerance 1e-15, of either sign."""
    return {"c13": float(rng.choice([-1.0, 1.0]) * 2e-15 * rng.uniform(0.5, 1.5))}


def clock_factor(v_norm, c):
    ratio = (v_norm / c) ** 2
    return mpmath.sqrt(1 - ratio) if ratio < 1 else mpmath.mpf(0)


ROWS = [
    # Clock-field EFT
    Row("ClockFieldEFT.c13", args={"c1": 0.1, "c3": 0.2}),
    Row("ClockFieldEFT.tensor_speed", args={"c13": 0.3}),
    Row("ClockFieldEFT.tensor_speed_fractional_offset", args={"c13": 0.3},
        closed_form=ClosedForm(offset_reference, cases=({"c13": 1e-17}, {"c13": 1e-9}, {"c13": -1e-12}),
                               sample=lambda rng: {"c13": log_uniform(rng, 1e-300, 0.99, signed=True)},
                               faults={"*": "fault: 1/sqrt(1 - c13) - 1 cancels: c13 1e-17 gives 0 (true 5e-18)"})),
    Row("ClockFieldEFT.satisfies_gw170817", args={"c13": 1e-16},
        non_finite=NonFinite(faults={"tolerance=+inf": "fault: an infinite tolerance gives True"}),
        closed_form=ClosedForm(gw170817_verdict, result=float, sample=near_the_bound,
                               cases=({"c13": 1e-17, "tolerance": 1e-18},),
                               faults={"*": "fault: the offset computed by subtraction decides the verdict: "
                                            "(1e-17, 1e-18) gives True (offset 5e-18), about 7 % of c13 within "
                                            "50 % of the bound wrong"})),
    Row("ClockFieldEFT.constraints", args={"c1": 2e-16, "c3": -1e-16}, names={"c1": ("c13",), "c3": ("c13",)},
        non_finite=NonFinite(faults={"tolerance=+inf": "fault: an infinite tolerance gives gw170817_ok True"})),
    Row("ClockFieldEFT.poisson_source", args={"rho_matter": 2.0, "G_eff": 0.5}),
    Row("ClockFieldEFT.effective_gravity_from_potential_gradient", args={"grad_chi": 0.5}),
    Row("ClockFieldEFT.unit_timelike_from_gradient_minkowski", args={"grad_chi": [2.0, 0.1, 0.2, 0.3]},
        names={"grad_chi": ("gradient",)}),
    # Biot-Savart kernels
    Row("BiotSavart.compute_velocity", args={"curve": TREFOIL, "grid_points": LIFTED[:6]},
        scale=Scale(("curve", "grid_points"), degree=-1, ks=POLYLINE_KS, rel=1e-11, why=POLYLINE_CORE)),
    Row("BiotSavart.compute_vorticity", args={"arg0": FIELD, "arg1": [4, 4, 4], "arg2": 0.5}),
    Row("BiotSavart.extract_interior", args={"arg0": FIELD, "arg1": [4, 4, 4], "arg2": 1}),
    Row("BiotSavart.compute_invariants", args={"arg0": FIELD[:8], "arg1": FIELD[8:16], "arg2": np.linspace(1, 2, 8)}),
    Row("biot_savart_velocity", args={"r": [0.1, 0.2, 3.0], "filament_points": TREFOIL, "tangent_vectors": TANGENTS},
        non_finite=NonFinite(exempt={
            "r[1]=nan": "the library's rule: a sample at a distance that is not a number is skipped, every one here",
            "filament_points[13][1]=nan": "the library's rule: a sample at a distance that is not a number is "
                                          "skipped"}),
        # From 2^340 on |R|^3 of the plain terms overflows: they are formed in exact power-of-two frames there.
        scale=Scale(("r", "filament_points", "tangent_vectors"), degree=-1, ks=(1, -1, 10, -10, 80, 300, 340, 600, 900),
                    why="samples nearer than 1e-6 are skipped, a length: the relation holds from size 2^-18 up")),
    Row("biot_savart_velocity_grid", args={"polyline": TREFOIL, "grid": LIFTED[:6]},
        scale=Scale(("polyline", "grid"), degree=-1, ks=POLYLINE_KS, rel=1e-11, why=POLYLINE_CORE)),
    Row("calculate_neumann_self_energy", args={"points": TREFOIL, "rc": 0.1}),
    Row("calculate_core_repulsion", args={"points": TREFOIL, "rc": 2.0}),
    *rows("calculate_length", "calculate_curvature_penalty", args={"points": TREFOIL}),
    Row("calculate_writhe", args={"points": TREFOIL, "rc": 0.1}),
    Row("calculate_bs_cutoff_energy_scan", args={"points": TREFOIL, "tangents": TANGENTS,
                                                 "ds_arr": np.linalg.norm(TANGENTS, axis=1),
                                                 "a_values": [0.05, 0.1, 0.2]},
        non_finite=NonFinite(exempt={"points[13][1]=nan": CUTOFF_RULE})),
    Row("calculate_bs_cutoff_energy", args={"points": TREFOIL, "tangents": TANGENTS,
                                            "ds_arr": np.linalg.norm(TANGENTS, axis=1), "a_cutoff": 0.1},
        non_finite=NonFinite(exempt={"points[13][1]=nan": CUTOFF_RULE})),
    # Fluid dynamics
    Row("compute_pressure_field", args={"rho_ae": 2.0, "P_infinity": 1.0}),
    Row("compute_velocity_magnitude"),
    Row("evolve_positions_euler",
        non_finite="the update is made on a copy and nothing comes back: there is no result to carry a number"),
    Row("compute_vorticity#1", args={"grad": [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [0.7, 0.8, 0.9]]},
        non_finite=NonFinite(exempt=unread("grad[1][1]=nan", why="a diagonal entry of the gradient; the curl "
                                                                 "reads the others"))),
    Row("compute_vorticity#2", args={"u": np.linspace(0, 1, 16) ** 2, "v": np.linspace(1, 0, 16) ** 3,
                                     "nx": 4, "ny": 4}),
    *rows("swirl_clock_rate", "local_rotation_rate", "vorticity_z_2D", "local_circulation_density"),
    Row("swirl_clock_factor_from_speed", args={"v_norm": 1e6},
        non_finite=NonFinite(exempt={"*=nan": "the library's rule: a NaN inside the root gives 0"}),
        closed_form=ClosedForm(clock_factor, cases=({"v_norm": 299792457.9, "c": 299792458.0},
                                                    {"v_norm": 1e-3, "c": 299792458.0}),
                               sample=lambda rng: {"v_norm": 299792458.0 * (1 - log_uniform(rng, 1e-15, 1.0)),
                                                   "c": 299792458.0},
                               faults={"*": "fault: 1 - v^2/c^2 cancels just below c: v = c - 0.1 m/s is 8.5 % off"})),
    *rows("vorticity_from_curvature", "vortex_pressure_drop", "vortex_transverse_pressure_diff", "swirl_energy",
          "swirl_energy_density_from_speed", "swirl_tension_energy_density", "potential_vorticity",
          "bernoulli_pressure_potential", "rossby_number", "ekman_number", "cylinder_mass", "cylinder_inertia",
          "torque", "laplacian_phi", "solid_body_rotation_vorticity", "couette_vorticity"),
    Row("kairos_energy_trigger", args={"rho": 1.0, "omega": 2.0, "Ce": 1.0},
        non_finite=NonFinite(exempt={"omega=*inf": "an infinite swirl energy exceeds the finite threshold: True is "
                                                   "the honest answer"})),
    *rows("compute_helicity#1", "compute_helicity#2", "circulation_surface_integral", "enstrophy",
          "compute_bernoulli_pressure", "pressure_gradient", "grad_phi", "compute_kinetic_energy"),
    Row("is_incompressible", args={"dudx": [1.0, 0.5, 0.25], "dvdy": [0.5, -0.75, 0.25], "dwdz": [0.5, 0.25, -0.25]},
        non_finite=NonFinite(exempt=unread("dudx[1]*", "dudx[2]*", "dvdy[0]*", "dvdy[2]*", "dwdz[0]*", "dwdz[1]*",
                                           why="the divergence takes dudx[0], dvdy[1] and dwdz[2]"))),
    Row("dipole_field_at_point", args={"r": [1.0, 0.5, 0.25], "m": [0.0, 0.0, 1.0]}),
    Row("biot_savart_wire_grid"),
    Row("dipole_ring_field_grid"),
    Row("biot_savart_vector_potential_grid", args={"polyline": TREFOIL, "grid": LIFTED[:6]}),
    Row("curl3d_central", args={"spacing": 0.5}),
    # Frenet frames and helicity
    Row("compute_frenet_frames", args={"arg0": TREFOIL}),
    Row("compute_curvature_torsion", args={"arg0": TANGENTS, "arg1": np.roll(TANGENTS, 1, 0)}),
    *rows("evolve_vortex_knot", "rk4_integrate", args={"arg0": TREFOIL, "arg1": TANGENTS, "arg2": 0.01, "arg3": 1.0}),
    # Magnus integrator: the constructor's numbers are read by the force.
    Row("MagnusBernoulliIntegrator.__init__", args={"rho_f": 1.0, "v_swirl": 0.5, "r_c": 0.1, "Gamma": 1.0},
        read=lambda result, obj: (obj.compute_magnus_force([1.0, 0.0, 0.0], [0.0, 1.0, 0.0], 2.0, [0.1, 0.2, 0.3],
                                                           [0.0, 0.5, 0.0]),
                                  obj.compute_swirl_coulomb_accel([1.0, 0.5, 0.25], [0.0, 0.0, 0.0]))),
    Row("MagnusBernoulliIntegrator.compute_magnus_force",
        args={"tangent": [1.0, 0.0, 0.0], "normal": [0.0, 1.0, 0.0], "curvature_radius": 2.0,
              "v_knot": [0.1, 0.2, 0.3], "v_bg": [0.0, 0.5, 0.0]},
        non_finite=NonFinite(exempt={"curvature_radius=nan": "the library's rule: a radius not above 1e-30, NaN "
                                                             "among them, adds no curvature term"})),
    Row("MagnusBernoulliIntegrator.compute_swirl_coulomb_accel",
        args={"eval_pos": [1.0, 0.5, 0.25], "source_pos": [0.0, 0.0, 0.0]}),
    # Time field
    *rows("compute_gravitational_potential_gradient", "compute_gravitational_potential_direct",
          "compute_gravitational_potential", args={"positions": TREFOIL[:10], "vorticity": TANGENTS[:10]}),
    *rows("compute_time_dilation_map_sqrt", "compute_time_dilation_map", args={"tangents": TANGENTS}),
    Row("compute_time_dilation_map_linear", args={"tangents": TANGENTS, "C_e": 2.0}),
    # Radiation, thermodynamics, swirl field
    Row("radiation_force", args={"arg0": 1.5e8, "arg1": 1.0, "arg2": 1.0, "arg3": 1.0, "arg4": 2.0}),
    Row("van_der_pol_dx", non_finite=NonFinite(exempt=unread("arg0=*", why="dx/dt is y"))),
    Row("van_der_pol_dy"),
    Row("compute_swirl_field", args={"res": 4, "time": 0.5}),
    Row("potential_temperature", args={"T": 300.0, "p0": 1e5, "p": 8e4, "R": 287.0, "cp": 1004.0},
        non_finite=NonFinite(faults={"p=-inf": "fault: p = -inf gives 0.0 (pow(-0, k)), every finite negative p NaN"})),
    Row("entropy_from_theta"),
    Row("entropy_from_pv", args={"N": 1.0, "R": 8.3, "p": 2.0, "V": 3.0, "gamma": 1.4}),
    Row("enthalpy"),
    # Single-filament evolution: the object's positions after a step.
    Row("TimeEvolution.__init__", args={"initial_positions": TREFOIL, "initial_tangents": TANGENTS},
        read=lambda result, obj: (obj.evolve(0.01, 1), obj.get_positions())[1]),
    Row("TimeEvolution.evolve", args={"dt": 0.01, "steps": 1},
        instance=lambda: __import__("tolvane._native", fromlist=["_native"]).TimeEvolution(TREFOIL, TANGENTS),
        read=lambda result, obj: obj.get_positions()),
    # Vorticity dynamics
    Row("crocco_relation", non_finite=NonFinite(exempt=unread("vorticity*", why="the relation returns the "
                                                                               "pressure gradient over rho"))),
    Row("rotating_frame_rhs", non_finite=NonFinite(exempt=unread("vorticity*", why="the right-hand side takes "
                                                                                   "the Coriolis term of omega"))),
    *rows("crocco_gradient", "baroclinic_term", "compute_vorticity_rhs"),
    # Gravity formula set
    Row("ZUVGravity.compute_beltrami_shear"),
    Row("ZUVGravity.compute_gravity_dilation", args={"B_field": TANGENTS, "omega_drive": 10.0},
        non_finite=NonFinite(exempt={
            **unread("v_swirl=*", why="the factor takes the field, the drive and the saturation"),
            "omega_drive=nan": "the library's rule: a drive not above 0, NaN among them, counts as no decade"})),
    *rows("ZUVGravity.compute_helicity_density", "ZUVGravity.compute_swirl_clock",
          "ZUVGravity.compute_swirl_coulomb_potential", "ZUVGravity.compute_swirl_energy_density",
          "ZUVGravity.compute_G_swirl"),
    Row("ZUVGravity.compute_swirl_coulomb_force", non_finite=NonFinite(
        exempt={"radii*=nan": "the library's rule: a radius whose denominator is not above 0 (only NaN) gives force 0"},
        faults={"r_c=nan": "fault: a NaN r_c passes the positivity test and gives force 0 at every radius"})),
    # Curve sampling, Gauss integrals, clearance, reach
    *rows("resample_closed_curve", "sample_curve", args={"points": TREFOIL, "n": 30},
          scale=Scale(("points",), degree=1), translation=Translation(("points",), rounding=4.0, moves=("",), why=(
              "the samples are positions: they round at the size of the shift"))),
    Row("sample_circle", args={"n": 12}),
    Row("compute_polygonal_gauss", args={"curve_a": TREFOIL, "curve_b": LIFTED, "same_curve": False},
        scale=Scale(("curve_a", "curve_b"), degree=0), translation=Translation(("curve_a", "curve_b"))),
    *rows("analyze_resolved_tube_clearance", "compute_topology_clearance",
          args={"curves": [TREFOIL, LIFTED], "core_radius": 0.05},
          scale=Scale(("curves", "core_radius"), degree=1),
          translation=Translation(("curves",), rel=1e-12, why=(
              "measured near the origin after an exact move onto one of the curves' own coordinates, which is not "
              "the shift itself: the rounding of the distances differs"))),
    Row("compute_continuous_reach", args={"curves": [TREFOIL, LIFTED]},
        scale=Scale(("curves",), degree={"*count": 0, ".orth_residual": 0, ".refinement_tolerance": 0, "*": 1},
                    faults={**each("k=+80", "k=+300", "k=+600", "k=+900", reason=(
                        "fault: the fixed curvature floor 1e-20 reads a curve of size 2^80 as straight: "
                        "curvature_radius inf")),
                            **each("k=-80", "k=-300", "k=-600", "k=-900", reason=(
                        "fault: the fixed refinement tolerance 1e-13 and floors: self_dcsd inf at size 2^-80"))})),
    Row("analyze_smooth_resolved_tube", args={"curves": [TREFOIL, LIFTED]}),
    # Filament systems
    *rows("compute_filament_velocity", "compute_regularized_mutual_velocity",
          args=lambda: {"filaments": filaments(), "options": dict(OPTIONS)}),
    Row("rk4_step", args=lambda: {"filaments": filaments(), "dt": 0.01, "options": dict(OPTIONS)}),
    Row("estimate_cfl_dt", args=lambda: {"filaments": filaments(), "options": dict(OPTIONS)},
        non_finite=NonFinite(exempt={
            "filaments*": CFL_RULE, "options.a_sim=nan": CFL_RULE, "options.core_delta=nan": CFL_RULE,
            "options.lia_constant=nan": CFL_RULE, "options.core_radius=nan": CFL_RULE, "cfl=nan": CFL_RULE})),
    Row("guard_topology_step", args={"before": [TREFOIL, LIFTED], "after": [TREFOIL + 0.01, LIFTED - 0.01],
                                     "contact_threshold": 0.05, "max_displacement": 0.02, "core_radius": 0.01},
        scale=Scale(("before", "after", "contact_threshold", "max_displacement", "core_radius"),
                    degree={".safe_dt_fraction": 0, "*": 1}),
        translation=Translation(("before", "after"))),
    # Principal frame and rigid motion
    Row("compute_intrinsic_frame", args={"points": CLOUD, "weights": np.linspace(0.5, 1.5, 60)},
        scale=(Scale(("points",), degree={".eigenvalues": 2, ".axis_*": 0, "*": 1}),
               # Weights are relative: the frame must not depend on their common size (1e-31 is 2^-103).
               Scale(("weights",), degree=0, name="weights", ks=(1, -1, 10, -10, -110, 300, -300))),
        translation=Translation(("points",), rel=1e-3, moves=(".centroid",),
                                why="the centroid rounds at the size of the shift")),
    Row("compute_rigid_motion", args={"points": CLOUD, "velocity": SPIN, "weights": np.linspace(0.5, 1.5, 60)},
        scale=(Scale(("points", "velocity"), degree={".omega": 0, "*relative*": 0, "*": 1}),
               Scale(("velocity",), degree={".omega": 1, "*relative*": 0, ".centroid": 0, "*": 1}, name="velocity"),
               Scale(("weights",), degree=0, name="weights", ks=(1, -1, 10, -10, -110, 300, -300)))),
]
