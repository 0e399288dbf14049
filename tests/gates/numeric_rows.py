"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under core/gates:
the delay mode selector, operational spacetime, QSS spectroscopy, KAM diagnostics, value origins, the evidence
report, and the small guard and audit checks."""

from __future__ import annotations

import os

import mpmath
import numpy as np

from entry_arguments import OUTPUT
from numeric_relations import (SMALLER, ClosedForm, Default, NonFinite, Row, Scale, at, each, formula, found,
                               log_uniform, rows)
from tolvane import _native

REPORT = os.path.join(OUTPUT.name, "sweep-report.json")
D = "DelayModeSelector."
S = "OperationalSpacetimeAPI."
V = "ValueOriginAPI."
AP = "ActionPhaseAPI."
TP = "TransverseProjectorAPI."
MASS_SHELL = {"P": 0.5, "E0": 1.0, "c": 2.0}
PI = 3.141592653589793  # the double the formulas use
TWO_PI = 6.283185307179586
WIDE = (1e-120, 1e120)
SIGNED = (1e-120, 1e120, "signed")
# Over the whole double range, for the closed forms whose products keep their exponents apart (samples whose true
# result is no normal double are left out).
FULL = (1e-300, 1e300)
FULL_SIGNED = (1e-300, 1e300, "signed")
ALWAYS_TRUE = "always True, whatever the arguments: the refusal of the derivation reads no number"
DIFFERENT = "the library's rule: a non-finite value counts as different"
TOLERANCE_RULE = ("the library's rule: a NaN abs_tol makes the comparison false, so finite values do not differ; an "
                  "infinite one admits every finite difference alike")
SLACK_MEETS = "the slack alone can meet a bound the integral misses"
C_BLIND_RANGE = "it turns False where the true C_blind leaves the double range"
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
    formula(D + "circulation_delay", lambda length, v_swirl: length / v_swirl, {"length": WIDE, "v_swirl": WIDE},
            scale=("length",)),
    formula(D + "core_turnover_delay", lambda r_c, v_swirl: TWO_PI * r_c / v_swirl, {"r_c": WIDE, "v_swirl": WIDE},
            scale=("r_c",)),
    formula(D + "phase_lock_residual", lambda Omega, omega0, kappa, tau: (Omega - omega0) + kappa *
            mpmath.sin(mpmath.mpf(float(Omega) * float(tau))),
            {"Omega": (1e-3, 1e3, "signed"), "omega0": (1e-3, 1e3, "signed"), "kappa": (1e-3, 1e3, "signed"),
             "tau": (1e-3, 1e3)}, absolute=1e-13,
            why="the sine of the rounded phase Omega tau (its rounding moves a sine by Omega tau u), within 1e-12 "
                "and 1e-13 of the terms"),
    formula(D + "phase_lock_stability_slope", lambda Omega, kappa, tau: kappa * tau * mpmath.cos(
            mpmath.mpf(float(Omega) * float(tau))),
            {"Omega": (1e-3, 1e3, "signed"), "kappa": (1e-100, 1e100, "signed"), "tau": (1e-3, 1e3)},
            absolute=1e-13, why="the cosine of the rounded phase Omega tau, within 1e-12 and 1e-13 of kappa tau"),
    formula(D + "discrete_mode_frequency", lambda n, tau: TWO_PI * n / tau, {"tau": (1e-280, 1e280)},
            args={"n": 3, "tau": 0.5}, scale=("tau",), degree=-1),
    Row(D + "solve_phase_locked_frequency", args={"omega0": 1.0, "kappa": 0.5, "tau": 0.5},
        closed_form=ClosedForm(locked_root, result=converged_omega, sample=phase_lock_sample,
                               cases=({"omega0": 0.0, "kappa": 1.0, "tau": 1e13, "initial_guess": 10.0},
                                      {"omega0": 1.0, "kappa": 0.5, "tau": 0.5, "initial_guess": 0.0}),
                               why="an identity: a converged iterate lies within the tolerance of a root"),
        default=Default(all=False, why="omega0 and kappa are frequencies and tau a time: the sine reads Omega tau")),
    # Operational spacetime
    Row(S + "radar_interval", args={"emission_time": 1.0, "reception_time": 3.0},
        closed_form=ClosedForm(radar, sample=radar_sample, result=lambda r: [r.radar_time, r.radar_distance],
                               cases=({"emission_time": -1e308, "reception_time": 1e308},))),
    # The new parallel coordinate keeps its exponent: with every argument scaled by 2^600 speed t overflowed, and its
    # product with the zero components of the direction turned the untouched coordinates NaN for 1.04e180.
    formula(S + "lorentz_boost_x", lambda v, c: 1 / mpmath.sqrt(1 - (v / c) ** 2), {},
            sample=lambda rng: (lambda c: {"c": c, "v": c * float(1 - log_uniform(rng, 1e-16, 1.0))
                                           * rng.choice([-1.0, 1.0])})(log_uniform(rng, 1e-300, 1e300)),
            result=lambda r: r.gamma, args={"event": [1.0, 0.5, 0.25, 0.125], "v": 0.5}),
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
    # The eigenvalues off the grid: the norm is capped at 1e30 on the spectrum, so the relation holds while
    # every distance stays above 1e-30, from about 2^-95 of this grid's size on.
    Row("QSSSpectroscopyAPI.pseudospectrum_diag_2x2",
        args={"a00": 1.25, "a11": 2.5, "real_min": 0.0, "real_max": 3.0, "n_real": 4, "imag_min": -1.0,
              "imag_max": 1.0, "n_imag": 3},
        scale=Scale(("a00", "a11", "real_min", "real_max", "imag_min", "imag_max"),
                    degree={"*resolvent_norm": -1, "*real_z": 1, "*imag_z": 1},
                    ks=(1, -1, 10, -10, 80, -80, 300, 600, 900),
                    why="the cap 1e30 of the norm is absolute: distances to the spectrum above 1e-30"),
        default=Default(opt_out={**at("imag_max", steps=SMALLER, reason="rounds at the span's size"),
                                 **at("all", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                      reason="capped at 1e30")})),
    # KAM diagnostics
    Row("KAMDiagnosticsAPI.stage1", args={"frequencies": [1.0, 1.618033988749895],
                                          "hessian_row_major": [2.0, 0.5, 0.5, 3.0]},
        default=Default(all=False, why="frequencies, a Hessian and the Diophantine exponent are of different kinds")),
    Row("KAMDiagnosticsAPI.golden_ratio_null_test", args={"value": 1.618033988749895}),
    # Value origins
    *(formula(V + name, lambda hbar, R_infty, c, alpha, f=factor: f * 16 * PI ** 2 * hbar * R_infty ** 2 * c /
              alpha ** 5, {"hbar": FULL, "R_infty": FULL, "c": FULL, "alpha": (1e-60, 1e60)},
              scale=("hbar",), rel=1e-15 * 1e3, why="16 pi^2 as the double 157.91367041742973 (2e-16 off)")
      for name, factor in (("fmax_rydberg_16pi2", 1), ("fmax_rydberg_32pi2", 2))),
    formula(V + "bare_mass_ratio_from_dimensionless_length", lambda L_tot: L_tot / 4,
            {"L_tot": (1e-300, 1e300, "signed")}, scale=("L_tot",)),
    formula(V + "bare_mass_from_dimensionless_length", lambda L_tot, m_e: L_tot / 4 * m_e,
            {"L_tot": SIGNED, "m_e": WIDE}, scale=("m_e",)),
    Row(V + "rho_f_two_sigfig"),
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
    formula(AP + "mass_shell_hamiltonian", lambda P, E0, c: mpmath.sqrt((P * c) ** 2 + E0 ** 2), {},
            sample=mass_shell_sample, args=MASS_SHELL, scale=("P", "E0"), degree=1),
    formula(AP + "velocity_from_mass_shell", lambda P, E0, c: c * P * c / mpmath.sqrt((P * c) ** 2 + E0 ** 2), {},
            sample=mass_shell_sample, args=MASS_SHELL, scale=("P", "E0"), degree=0),
    formula(AP + "gamma_from_mass_shell", lambda P, E0, c: mpmath.sqrt((P * c) ** 2 + E0 ** 2) / E0, {},
            sample=mass_shell_sample, args=MASS_SHELL, scale=("P", "E0"), degree=0),
    formula(AP + "proper_time_rate", lambda P, E0, c: E0 / mpmath.sqrt((P * c) ** 2 + E0 ** 2), {},
            sample=mass_shell_sample, args=MASS_SHELL, scale=("P", "E0"), degree=0),
    formula(AP + "internal_phase_rate_at_fixed_momentum",
            lambda P, E0, c, Omega0: E0 * Omega0 / mpmath.sqrt((P * c) ** 2 + E0 ** 2), {},
            sample=lambda rng: {**mass_shell_sample(rng), "Omega0": log_uniform(rng, 1e-150, 1e150, signed=True)},
            args={**MASS_SHELL, "Omega0": 1.5}, scale=("P", "E0"), degree=0),
    Row(AP + "action_phase_residuals", args={**MASS_SHELL, "Omega0": 1.5},
        default=Default(all=False, why="the residuals are relative and tol with them, beside P, E0, c and Omega0")),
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
    formula("RotorParticipationAPI.j_omega_rot", lambda arg0, arg1: PI * arg0 ** 2 * arg1,
            {"arg0": FULL, "arg1": FULL}, scale=("arg0",), degree=2),
    formula("RotorParticipationAPI.phi_dyn_ref", lambda arg0, arg1: arg0 / (PI * arg1), {"arg0": WIDE, "arg1": WIDE},
            scale=("arg0", "arg1"), degree=0),
    formula("RotorParticipationAPI.ell_rho_eq_ref", lambda arg0, arg1: mpmath.sqrt(arg0 / arg1),
            {"arg0": FULL, "arg1": FULL}, scale=("arg0", "arg1"), degree=0),
    Row("RotorParticipationAPI.c_omega_equals_v_swirl"),
    # ell_rho_eq_ref is taken from j_omega_rot with its exponent: r_c scaled by 2^600 gave inf for 2.44e178, by 2^-600
    # NaN for 1.42e-183; held at every scale.
    Row("RotorParticipationAPI.evaluate"),
    Row("ScalingAuditAPI.is_legacy_reference_density", args={"arg0": 7e-7}),
    Row("WorldsheetGuardsAPI.charge_differs_from_circulation", args={"q_B": 1.0, "gamma_0": 2.0}, verdict=None,
        non_finite=NonFinite(exempt={"q_B=*": DIFFERENT, "gamma_0=*": DIFFERENT, "abs_tol=nan": TOLERANCE_RULE,
                                     "abs_tol=+inf": TOLERANCE_RULE})),
    Row("WorldsheetGuardsAPI.evaluate", args={"form_degree_H": 3, "q_B": 1.0, "gamma_0": 2.0,
                                              "claimed_b_is_a_em": False, "claimed_v_is_a_eff": False},
        non_finite=NonFinite(exempt={"q_B=*": DIFFERENT, "gamma_0=*": DIFFERENT})),
    # Transverse projector, spectral response, kinetic and mechanical falsifiers, swirl tonic
    formula(TP + "leading_response_R0", lambda arg0: 8.377580409572781 * arg0, {"arg0": (1e-300, 1e300)},
            scale=("arg0",)),
    formula(TP + "rop_rad_from_ld", lambda arg0: 2 * arg0, {"arg0": (1e-300, 1e300)}, scale=("arg0",)),
    formula(TP + "R0_from_rop_rad", lambda arg0: 4.1887902047863905 * arg0, {"arg0": (1e-300, 1e300)},
            scale=("arg0",)),
    formula(TP + "delta_micro_plus", lambda arg0, arg1, arg2, arg3, arg4, arg5: arg0 * arg1 + arg2 * arg3 +
            arg4 * arg5, {f"arg{i}": (1e-60, 1e60, "signed") for i in range(6)}, scale=("arg0", "arg2", "arg4"),
            absolute=1e-15, why="a sum of three products that cancels where they nearly agree: within 1e-12 of the "
                                "largest"),
    formula(TP + "R_ZUV", lambda arg0, arg1: arg0 + arg1, {"arg0": SIGNED, "arg1": SIGNED},
            scale=("arg0", "arg1"), absolute=1e-15, why="a sum that cancels: within 1e-12 of the larger term"),
    formula(TP + "twist_energy_bound_rhs", lambda arg0, arg1, arg2: 39.47841760435743 / arg0 * (arg1 - arg2) ** 2,
            {"arg0": FULL, "arg1": FULL_SIGNED, "arg2": FULL_SIGNED},
            args={"arg0": 16.4, "arg1": 1.0, "arg2": 0.25}, scale=("arg1", "arg2"), degree=2, absolute=1e-15,
            why="SL - Wr cancels where they nearly agree: within 1e-12 of the bound of the larger"),
    # A bound of 1 that the integral meets and one it misses: scaled together by 2^k the verdicts stay while I_Omega2
    # is at least 2^-46; below, the absolute slack meets the missed bound too.
    Row(TP + "twist_bound_satisfied", args={"arg0": 1.5, "arg1": 4 * PI * PI, "arg2": 1.5, "arg3": 0.5}),
    Row(TP + "evaluate", args={"L_over_D": 4 * PI * PI, "c_kappa": 0.1, "I_kappa2": 1.0, "c_Omega": 0.1,
                               "I_Omega2": 0.5, "c_C": 0.1, "C_contact": 1.0, "SL": 1.5, "Wr": 0.5},
        default=Default(opt_out=at("all", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"),
                                   reason=SLACK_MEETS))),
    formula("SpectroResponseAPI.configuration_transition_energy", lambda arg0, arg1: arg0 - arg1,
            {"arg0": SIGNED, "arg1": SIGNED}, scale=("arg0", "arg1"), absolute=1e-15,
            why="a difference that cancels: within 1e-12 of the larger energy"),
    formula("SpectroResponseAPI.transition_frequency", lambda arg0, arg1: arg0 / arg1,
            {"arg0": SIGNED, "arg1": WIDE}, scale=("arg0",)),
    # The sum of s_i p_i is taken again with its exponents kept where the plain one is no normal double: every argument
    # scaled by 2^600 gave inf for 8.30e180 (and passed False), by 2^-600 0.0 for 4.82e-181; held at every scale.
    Row("SpectroResponseAPI.linear_response_delta_nu", args={"arg0": 0.5, "arg1": [1.0, 2.0], "arg2": [0.5, 0.25]}),
    Row("SpectroResponseAPI.evaluate", args={"arg0": 1.0, "arg1": 2.0, "arg2": 0.5, "arg3": [1.0, 2.0],
                                             "arg4": [0.5, 0.25], "arg5": False},
        non_finite=NonFinite(exempt={"arg0=*": "the library's rule: an infinite E1 leaves delta_E and nu NaN and the "
                                               "guard passed (it grades the sequences)",
                                     "arg1=*": "the library's rule: as for E1, delta_E and nu carry the NaN"})),
    Row("MaxwellKineticAPI.three_gate_condition"),
    formula("MaxwellKineticAPI.collision_rate_inv", lambda arg0, arg1, arg2: arg0 * arg1 * arg2,
            {"arg0": FULL_SIGNED, "arg1": FULL_SIGNED, "arg2": FULL_SIGNED}, scale=("arg0",)),
    Row("MaxwellKineticAPI.evaluate", non_finite=NonFinite(exempt={
        f"arg{i}=*": "the gates read the first five arguments; x, y, z make tau_inv alone, which carries the NaN"
        for i in (5, 6, 7)})),
    formula("MechanicalFalsifierAPI.delta_p_omega", lambda arg0, arg1: arg0 - arg1,
            {"arg0": SIGNED, "arg1": SIGNED}, scale=("arg0", "arg1"), absolute=1e-15,
            why="a difference that cancels: within 1e-12 of the larger"),
    formula("MechanicalFalsifierAPI.C_blind", lambda arg0, arg1, arg2: arg0 / (arg1 * arg2 ** 2),
            {"arg0": FULL_SIGNED, "arg1": FULL, "arg2": FULL}, scale=("arg2",), degree=-2),
    # All four scaled: delta_p_omega as 2^k, C_blind as 2^-2k; its finiteness, scaling_ok, goes below 2^-512.
    Row("MechanicalFalsifierAPI.evaluate", args={"arg0": 3.0, "arg1": 1.5, "arg2": 0.7, "arg3": 1.3},
        default=Default(opt_out=at("all", steps=("k=-600", "k=-900"), reason=C_BLIND_RANGE))),
    Row("SwirlTonicAPI.stokes_circulation", args={f"arg{i}": [0.5, 1.0, 1.5] for i in range(6)}),
    formula("SwirlTonicAPI.material_holonomy", lambda arg0, arg1: arg0 / arg1, {"arg0": SIGNED, "arg1": WIDE},
            scale=("arg0",)),
    # The holonomy is taken from the circulation with its exponent (the circulation itself, of degree 2, leaves the
    # range at 2^600): every argument scaled by 2^600 gave NaN for 8.71e181 and passed False, by 2^-600 0.0 for
    # 5.06e-180; held at every scale.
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
