"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/knot_data: the canonical constants and their derived formulas."""

from __future__ import annotations

import mpmath

from numeric_relations import ClosedForm, NonFinite, Row, Scale, formula, log_uniform, rows

C = "ZUVCanonicalConstants."
PI = 3.141592653589793  # the formulas use the double, not the real pi
TWO_PI = 6.283185307179586
WIDE = (1e-120, 1e120)


def horn_density(m_e, c, v_swirl, r_c):
    return (m_e * c * c) / (2 * mpmath.mpf(PI) * v_swirl * v_swirl * r_c ** 3)


def clock(v_norm, c):
    """sqrt(1 - v^2/c^2), and 0 from |v| = c on."""
    radicand = 1 - (v_norm / c) ** 2
    return mpmath.sqrt(radicand) if radicand > 0 else mpmath.mpf(0)


def four_wide(rng):
    return {name: log_uniform(rng, 1e-150, 1e150) for name in ("m_e", "c", "v_swirl", "r_c")}


ROWS = [
    formula(C + "compton_angular_frequency", lambda m_e, c, hbar: m_e * c * c / hbar,
            {"m_e": WIDE, "c": WIDE, "hbar": WIDE}, scale=("c",), degree=2),
    formula(C + "reduced_compton_wavelength", lambda hbar, m_e, c: hbar / (m_e * c),
            {"hbar": WIDE, "m_e": WIDE, "c": WIDE}, scale=("hbar",)),
    formula(C + "full_compton_wavelength", lambda hbar, m_e, c: hbar / (m_e * c) * TWO_PI,
            {"hbar": WIDE, "m_e": WIDE, "c": WIDE}, scale=("hbar",)),
    formula(C + "core_radius_from_compton_anchor", lambda v_swirl, omega_c: v_swirl / omega_c,
            {"v_swirl": WIDE, "omega_c": WIDE}, scale=("v_swirl",)),
    formula(C + "circulation_quantum", lambda r_c, v_swirl: r_c * TWO_PI * v_swirl,
            {"r_c": WIDE, "v_swirl": WIDE}, scale=("r_c",)),
    formula(C + "circulation_quantum_from_v_omega", lambda v_swirl, omega_c: v_swirl * TWO_PI * v_swirl / omega_c,
            {"v_swirl": (*WIDE, "signed"), "omega_c": (*WIDE, "signed")}, scale=("v_swirl",), degree=2),
    formula(C + "eta0", lambda v_swirl, c: v_swirl / c, {"v_swirl": (*WIDE, "signed"), "c": WIDE},
            scale=("v_swirl", "c"), degree=0),
    formula(C + "swirl_energy_density", lambda rho_f, v_norm: rho_f / 2 * v_norm ** 2,
            {"rho_f": WIDE, "v_norm": (*WIDE, "signed")}, scale=("v_norm",), degree=2),
    formula(C + "mass_equivalent_density", lambda rho_E, c: rho_E / c ** 2, {"rho_E": (*WIDE, "signed"), "c": WIDE},
            scale=("c",), degree=-2),
    formula(C + "core_density_closure", horn_density, {name: WIDE for name in ("m_e", "c", "v_swirl", "r_c")},
            scale=("r_c",), degree=-3),
    formula(C + "geometric_gate", lambda lambda_c, r_c: lambda_c / (r_c * PI), {"lambda_c": WIDE, "r_c": WIDE},
            scale=("lambda_c", "r_c"), degree=0),
    formula(C + "f_swirl_max", lambda hbar, omega_c, r_c: hbar * omega_c / (2 * r_c),
            {"hbar": WIDE, "omega_c": WIDE, "r_c": WIDE}, scale=("r_c",), degree=-1),
    formula(C + "rydberg_zuv", lambda v_swirl, r_c, c: v_swirl ** 3 / (r_c * PI * c ** 3),
            {"v_swirl": WIDE, "r_c": WIDE, "c": WIDE}, scale=("v_swirl", "c"), degree=0),
    formula(C + "bare_master_mass_scale", lambda rho_m, r_c: rho_m * r_c ** 3, {"rho_m": WIDE, "r_c": WIDE},
            scale=("r_c",), degree=3),
    Row(C + "values"),
    formula(C + "swirl_clock", clock, {"v_norm": (*WIDE, "signed"), "c": WIDE}, scale=("v_norm", "c"), degree=0,
            cases=({"v_norm": 299792458.0 * (1 - 1e-15), "c": 299792458.0}, {"v_norm": 3e200, "c": 5e200}),
            non_finite=NonFinite(exempt={
                "*=nan": "the library's rule: the clock is sqrt(max(0, 1 - v^2/c^2)) with a NaN difference counting "
                         "as 0"})),
    # Lengths: the density of mass in a core of radius r_c goes as r_c^-3, bit for bit while the product in the
    # denominator stays a normal double.
    Row(C + "horn_envelope_density", args={"m_e": 9.1093837015e-31, "c": 299792458.0, "v_swirl": 1093845.63,
                                           "r_c": 1.40897017e-15},
        scale=Scale(("r_c",), degree=-3),
        closed_form=ClosedForm(horn_density, sample=four_wide,
                               cases=({"m_e": 9.1093837015e-31, "c": 299792458.0, "v_swirl": 1093845.63,
                                       "r_c": 1.40897017e-15},))),
]
