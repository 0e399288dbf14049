"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/knot_data: the canonical constants and their derived formulas."""

from __future__ import annotations

import mpmath

from numeric_relations import ClosedForm, NonFinite, Row, Scale, log_uniform, rows

C = "ZUVCanonicalConstants."
PI = 3.141592653589793  # the formulas use the double, not the real pi


def horn_density(m_e, c, v_swirl, r_c):
    return (m_e * c * c) / (2 * mpmath.mpf(PI) * v_swirl * v_swirl * r_c ** 3)


def four_wide(rng):
    return {name: log_uniform(rng, 1e-150, 1e150) for name in ("m_e", "c", "v_swirl", "r_c")}


ROWS = [
    *rows(C + "compton_angular_frequency", C + "reduced_compton_wavelength", C + "full_compton_wavelength",
          C + "core_radius_from_compton_anchor", C + "circulation_quantum", C + "circulation_quantum_from_v_omega",
          C + "eta0", C + "swirl_energy_density", C + "mass_equivalent_density", C + "core_density_closure",
          C + "geometric_gate", C + "f_swirl_max", C + "rydberg_zuv", C + "bare_master_mass_scale", C + "values"),
    Row(C + "swirl_clock", non_finite=NonFinite(exempt={
        "*=nan": "the library's rule: the clock is sqrt(max(0, 1 - v^2/c^2)) with a NaN difference counting as 0"})),
    # Lengths: the density of mass in a core of radius r_c goes as r_c^-3, bit for bit while the product in the
    # denominator stays a normal double.
    Row(C + "horn_envelope_density", args={"m_e": 9.1093837015e-31, "c": 299792458.0, "v_swirl": 1093845.63,
                                           "r_c": 1.40897017e-15},
        scale=Scale(("r_c",), degree=-3),
        closed_form=ClosedForm(horn_density, sample=four_wide,
                               cases=({"m_e": 9.1093837015e-31, "c": 299792458.0, "v_swirl": 1093845.63,
                                       "r_c": 1.40897017e-15},))),
]
