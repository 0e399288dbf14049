"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under core/gates:
the delay mode selector, operational spacetime, QSS spectroscopy, KAM diagnostics, value origins, the evidence
report, and the small guard and audit checks."""

from __future__ import annotations

import os

import mpmath
import numpy as np

from entry_arguments import OUTPUT
from numeric_relations import ClosedForm, NonFinite, Row, Scale, each, found, log_uniform, rows
from tolvane import _native

REPORT = os.path.join(OUTPUT.name, "sweep-report.json")
D = "DelayModeSelector."
S = "OperationalSpacetimeAPI."
V = "ValueOriginAPI."
AP = "ActionPhaseAPI."
TP = "TransverseProjectorAPI."
MASS_SHELL = {"P": 0.5, "E0": 1.0, "c": 2.0}
ALWAYS_TRUE = "always True, whatever the arguments: the refusal of the derivation reads no number"
DIFFERENT = "the library's rule: a non-finite value counts as different"
TOLERANCE_RULE = ("the library's rule: a NaN abs_tol makes the comparison false, so finite values do not differ; an "
                  "infinite one admits every finite difference alike")
AS_GIVEN = ("the report records the caller's check as given: a non-finite number is written as null (JSON has no "
            "NaN), beside the caller's own verdict")


def check(passed: bool = True) -> _native.CheckResult:
    result = _native.CheckResult()
    result.name, result.passed, result.residual, result.tolerance = "sweep", passed, 1e-13, 1e-12
    result.message = "within tolerance"
    return result


# ---- references --------------------------------------------------------------------------------------------------


def two_by_two(matrix_row_major):
    """The eigenvalues of [[a, b], [c, d]], as complex numbers ordered by real then imaginary part. The root whose
    terms cancel comes from the product of the roots, det (diag(1e155, 1) keeps 1 at any precision that way)."""
    a, b, c, d = (mpmath.mpf(v) for v in matrix_row_major)
    root = mpmath.sqrt(mpmath.mpc((a - d) ** 2 / 4 + b * c))
    mean = (a + d) / 2
    larger = mean + root if abs(mean + root) >= abs(mean - root) else mean - root
    other = (a * d - b * c) / larger if larger != 0 else mean - root
    return sorted([larger, other], key=lambda z: (z.real, z.imag))


def eigenvalues_of(result):
    return sorted(result.eigenvalues, key=lambda z: (z.real, z.imag))


def close_pair(rng):
    """A matrix whose eigenvalues lie close together, at any magnitude: the case where tr^2 - 4 det cancels."""
    scale = 2.0 ** rng.uniform(-1000, 1000)
    spread = 10.0 ** rng.uniform(-12, 0)
    a = rng.uniform(-1, 1)
    b, c = (rng.choice([-1, 1]) * spread * rng.uniform(0.1, 1) for _ in range(2))
    return {"matrix_row_major": [a * scale, b * scale, c * scale, (a + spread * rng.uniform(-1, 1)) * scale]}


def radar(emission_time, reception_time, c=1.0):
    return [(emission_time + reception_time) / 2, (reception_time - emission_time) * c / 2]


def radar_sample(rng):
    first, second = (log_uniform(rng, 1e-300, 1.7e308, signed=True) for _ in range(2))
    return {"emission_time": min(first, second), "reception_time": max(first, second)}


def interval2(a, b, c=1.0):
    dt, dx, dy, dz = (mpmath.mpf(p) - mpmath.mpf(q) for p, q in zip(a, b))
    return c ** 2 * dt ** 2 - (dx ** 2 + dy ** 2 + dz ** 2)


def interval_sample(rng):
    scale = 2.0 ** rng.uniform(-1000, 1000)
    return {"a": [0.0, 0.0, 0.0, 0.0], "b": (rng.normal(size=4) * scale).tolist()}


def boost_gamma(event, velocity, c=1.0):
    speed2 = sum(mpmath.mpf(v) ** 2 for v in velocity)
    return 1 / mpmath.sqrt(1 - speed2 / mpmath.mpf(c) ** 2)


def boost_sample(rng):
    c = log_uniform(rng, 1e-300, 1e300)
    direction = rng.normal(size=3)
    beta = rng.uniform(0, 0.999)
    return {"event": [1.0, 0.5, 0.25, 0.125], "velocity": (direction / np.linalg.norm(direction) * beta * c).tolist(),
            "c": c}


def phase_error(P, E0, c):
    return (P * c / E0) ** 2


def mass_shell_sample(rng):
    return {"P": log_uniform(rng, 1e-150, 1e150), "E0": log_uniform(rng, 1e-150, 1e150),
            "c": log_uniform(rng, 1e-50, 1e50)}


def converged_omega(result):
    """The iterate a converged solve gives (0 when it does not claim convergence)."""
    return result.omega if result.converged else 0.0


def residual_has_root_within(omega, omega0, kappa, tau, delta):
    """Whether (W - omega0) + kappa sin(tau W), at 60 digits, vanishes within delta of omega: a sign change on a grid
    of 64 points a period, or, where the window holds over 64 periods, the residual's full swing (W - omega0) -+
    |kappa| of each period taking in 0."""
    w = mpmath.mpf(omega)
    period = 2 * mpmath.pi / tau
    if 2 * delta > 64 * period:
        return abs(w - omega0) <= abs(kappa) + delta
    points = int(2 * delta / (period / 64)) + 2
    values = [(x - omega0) + kappa * mpmath.sin(tau * x)
              for x in (w - delta + 2 * delta * i / points for i in range(points + 1))]
    return any(v == 0 or (v > 0) != (u > 0) for u, v in zip(values, values[1:]))


def locked_root(omega0, kappa, tau, initial_guess=mpmath.mpf(0)):
    """The converged iterate where the residual has a root within 4 tol max(|omega|, 1) of it (a window that also
    holds the rounding of omega), else a number 1 away from it; 0 where the solve claims no convergence."""
    result = _native.DelayModeSelector.solve_phase_locked_frequency(float(omega0), float(kappa), float(tau),
                                                                     float(initial_guess))
    if not result.converged:
        return mpmath.mpf(0)
    delta = 4e-12 * max(abs(result.omega), 1.0)
    found = residual_has_root_within(result.omega, omega0, kappa, tau, mpmath.mpf(delta))
    return mpmath.mpf(result.omega) if found else mpmath.mpf(result.omega) + 1


def phase_lock_sample(rng):
    return {"omega0": rng.uniform(-1, 1), "kappa": rng.uniform(0.1, 2.0), "tau": log_uniform(rng, 1e-3, 1e13),
            "initial_guess": rng.uniform(-10, 10)}


ROWS = [
    # Delay mode selector
    *rows(D + "circulation_delay", D + "core_turnover_delay", D + "phase_lock_residual",
          D + "phase_lock_stability_slope"),
    Row(D + "discrete_mode_frequency", args={"n": 3, "tau": 0.5}),
    Row(D + "solve_phase_locked_frequency", args={"omega0": 1.0, "kappa": 0.5, "tau": 0.5},
        closed_form=ClosedForm(locked_root, result=converged_omega, sample=phase_lock_sample,
                               cases=({"omega0": 0.0, "kappa": 1.0, "tau": 1e13, "initial_guess": 10.0},
                                      {"omega0": 1.0, "kappa": 0.5, "tau": 0.5, "initial_guess": 0.0}),
                               why="an identity: a converged iterate lies within the tolerance of a root")),
    # Operational spacetime
    Row(S + "radar_interval", args={"emission_time": 1.0, "reception_time": 3.0},
        closed_form=ClosedForm(radar, sample=radar_sample, result=lambda r: [r.radar_time, r.radar_distance],
                               cases=({"emission_time": -1e308, "reception_time": 1e308},))),
    Row(S + "lorentz_boost_x", args={"event": [1.0, 0.5, 0.25, 0.125], "v": 0.5}),
    Row(S + "lorentz_boost", args={"event": [1.0, 0.5, 0.25, 0.125], "velocity": [0.3, 0.2, 0.1]},
        closed_form=ClosedForm(boost_gamma, sample=boost_sample, result=lambda r: r.gamma,
                               cases=({"event": [1.0, 0.0, 0.0, 0.0], "velocity": [1e200, 0.0, 0.0], "c": 1e201},))),
    Row(S + "minkowski_interval2", args={"a": [0.0, 0.0, 0.0, 0.0], "b": [2.0, 1.0, 0.5, 0.25]},
        closed_form=ClosedForm(interval2, sample=interval_sample,
                               cases=({"a": [0.0, 0.0, 0.0, 0.0], "b": [1e200, 1e200, 0.0, 0.0]},))),
    # QSS spectroscopy
    Row("QSSSpectroscopyAPI.eigen_2x2", args={"matrix_row_major": [2.0, 0.5, 0.25, 1.0]},
        closed_form=ClosedForm(two_by_two, sample=close_pair, result=eigenvalues_of,
                               cases=({"matrix_row_major": [1.0, 1e-8, 1e-8, 1.0]},
                                      {"matrix_row_major": [1.0, -1e-8, 1e-8, 1.0]},
                                      {"matrix_row_major": [1.0, 0.0, 0.0, 1.0 + 2.0 ** -40]},
                                      {"matrix_row_major": [1e154, 0.0, 0.0, 1e154]},
                                      {"matrix_row_major": [1e155, 0.0, 0.0, 1.0]}))),
    Row("QSSSpectroscopyAPI.pseudospectrum_diag_2x2",
        args={"a00": 1.0, "a11": 2.0, "real_min": 0.0, "real_max": 3.0, "n_real": 4, "imag_min": -1.0,
              "imag_max": 1.0, "n_imag": 3}),
    # KAM diagnostics
    Row("KAMDiagnosticsAPI.stage1", args={"frequencies": [1.0, 1.618033988749895],
                                          "hessian_row_major": [2.0, 0.5, 0.5, 3.0]}),
    Row("KAMDiagnosticsAPI.golden_ratio_null_test", args={"value": 1.618033988749895}),
    # Value origins
    *rows(V + "fmax_rydberg_16pi2", V + "fmax_rydberg_32pi2", V + "bare_mass_ratio_from_dimensionless_length",
          V + "bare_mass_from_dimensionless_length", V + "rho_f_two_sigfig"),
    Row(V + "reject_qel_line_inertia_as_rho_f_derivation", non_finite=ALWAYS_TRUE),
    Row(V + "rho_f_is_two_sigfig_calibration", args={"rho_f": 7e-7}),
    Row(V + "rho_eff_rescale_preserves_calibrated_primitives",
        args={name: 1.0 for name in ("v_swirl_before", "omega_c_before", "r_c_before", "gamma_0_before",
                                     "v_swirl_after", "omega_c_after", "r_c_after", "gamma_0_after")}),
    Row(V + "make_canonical_value", args={"name": "rho_f", "value": 7e-7}),
    # Evidence report
    Row("EvidenceReportAPI.build_report_json", args=lambda: {"checks": [check()]},
        non_finite=NonFinite(exempt={"checks*": AS_GIVEN})),
    Row("EvidenceReportAPI.write_evidence_report", args=lambda: {"path": REPORT, "checks": [check()]},
        read=lambda result, obj: (result, open(REPORT).read()), non_finite=NonFinite(exempt={"checks*": AS_GIVEN})),
    # Action phase and mass shell
    *rows(AP + "mass_shell_hamiltonian", AP + "velocity_from_mass_shell", AP + "gamma_from_mass_shell",
          AP + "proper_time_rate", args=MASS_SHELL),
    *rows(AP + "internal_phase_rate_at_fixed_momentum", AP + "action_phase_residuals",
          args={**MASS_SHELL, "Omega0": 1.5}),
    *rows(AP + "delta_shape_separability", args={**MASS_SHELL, "dE0_dq": 0.25}),
    Row(AP + "coupled_shape_residual", args={**MASS_SHELL, "dE0_dq": 0.25, "eps": 0.1, "f_q": 0.5, "df_dq": 0.125}),
    Row(AP + "fixed_v_phase_error_factor", args=MASS_SHELL,
        scale=Scale(("P", "E0"), degree=0),
        closed_form=ClosedForm(phase_error, sample=mass_shell_sample,
                               cases=({"P": 1e-9, "E0": 1.0, "c": 1.0}, {"P": 0.5, "E0": 1.0, "c": 2.0}))),
    # Density ontology, rotor participation, scaling audit, worldsheet guards
    Row("DensityOntologyAPI.rho_sub_differs_from_rho_f", args={"rho_sub": 1.0, "rho_f": 2.0}, verdict=None,
        non_finite=NonFinite(exempt={"rho_sub=*": DIFFERENT, "rho_f=*": DIFFERENT,
                                     "abs_tol=nan": TOLERANCE_RULE, "abs_tol=+inf": TOLERANCE_RULE})),
    Row("DensityOntologyAPI.j_omega_differs_from_mu_l", args={"j_omega": 1.0, "mu_l": 2.0}, verdict=None,
        non_finite=NonFinite(exempt={"j_omega=*": DIFFERENT, "mu_l=*": DIFFERENT,
                                     "abs_tol=nan": TOLERANCE_RULE, "abs_tol=+inf": TOLERANCE_RULE})),
    Row("DensityOntologyAPI.reject_j_omega_equals_rho_f_ell2_without_bridge", non_finite=ALWAYS_TRUE),
    *rows("RotorParticipationAPI.j_omega_rot", "RotorParticipationAPI.phi_dyn_ref",
          "RotorParticipationAPI.ell_rho_eq_ref",
          "RotorParticipationAPI.c_omega_equals_v_swirl", "RotorParticipationAPI.evaluate"),
    Row("ScalingAuditAPI.is_legacy_reference_density", args={"arg0": 7e-7}),
    Row("WorldsheetGuardsAPI.charge_differs_from_circulation", args={"q_B": 1.0, "gamma_0": 2.0}, verdict=None,
        non_finite=NonFinite(exempt={"q_B=*": DIFFERENT, "gamma_0=*": DIFFERENT, "abs_tol=nan": TOLERANCE_RULE,
                                     "abs_tol=+inf": TOLERANCE_RULE})),
    Row("WorldsheetGuardsAPI.evaluate", args={"form_degree_H": 3, "q_B": 1.0, "gamma_0": 2.0,
                                              "claimed_b_is_a_em": False, "claimed_v_is_a_eff": False},
        non_finite=NonFinite(exempt={"q_B=*": DIFFERENT, "gamma_0=*": DIFFERENT})),
    # Transverse projector, spectral response, kinetic and mechanical falsifiers, swirl tonic
    *rows(TP + "leading_response_R0", TP + "rop_rad_from_ld", TP + "R0_from_rop_rad", TP + "delta_micro_plus",
          TP + "R_ZUV", TP + "twist_energy_bound_rhs"),
    Row(TP + "twist_bound_satisfied", args={"arg0": 0.1, "arg1": 1.0, "arg2": 1.0, "arg3": 1.0}),
    Row(TP + "evaluate", args={"L_over_D": 16.4, "c_kappa": 0.1, "I_kappa2": 1.0, "c_Omega": 0.1, "I_Omega2": 1.0,
                               "c_C": 0.1, "C_contact": 1.0, "SL": 0.5, "Wr": 0.1}),
    *rows("SpectroResponseAPI.configuration_transition_energy", "SpectroResponseAPI.transition_frequency"),
    Row("SpectroResponseAPI.linear_response_delta_nu", args={"arg0": 0.5, "arg1": [1.0, 2.0], "arg2": [0.5, 0.25]}),
    Row("SpectroResponseAPI.evaluate", args={"arg0": 1.0, "arg1": 2.0, "arg2": 0.5, "arg3": [1.0, 2.0],
                                             "arg4": [0.5, 0.25], "arg5": False},
        non_finite=NonFinite(exempt={"arg0=*": "the library's rule: an infinite E1 leaves delta_E and nu NaN and the "
                                               "guard passed (it grades the sequences)",
                                     "arg1=*": "the library's rule: as for E1, delta_E and nu carry the NaN"})),
    *rows("MaxwellKineticAPI.three_gate_condition", "MaxwellKineticAPI.collision_rate_inv"),
    Row("MaxwellKineticAPI.evaluate", non_finite=NonFinite(exempt={
        f"arg{i}=*": "the gates read the first five arguments; x, y, z make tau_inv alone, which carries the NaN"
        for i in (5, 6, 7)})),
    *rows("MechanicalFalsifierAPI.delta_p_omega", "MechanicalFalsifierAPI.C_blind", "MechanicalFalsifierAPI.evaluate"),
    Row("SwirlTonicAPI.stokes_circulation", args={f"arg{i}": [0.5, 1.0, 1.5] for i in range(6)}),
    Row("SwirlTonicAPI.material_holonomy"),
    Row("SwirlTonicAPI.evaluate", args={**{f"arg{i}": [0.5, 1.0, 1.5] for i in range(6)}, "arg6": 0.5,
                                        "arg7": False}),
]

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS = {
}

NOT_READ = {
}

ROWS = found(ROWS, FAULTS, NOT_READ)
