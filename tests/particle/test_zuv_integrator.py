"""Filament mass integral: core mass from the length and fluid mass from the
regularised Neumann double integral, seen from Python.

The bit-for-bit agreement of the vectorised sum with the plain loop is checked
natively (tests/native/test_zuv_integrator.cpp); here the binding, the edge cases
and the physics of rings.
"""

from __future__ import annotations

import math

import mpmath
import numpy as np
import pytest
from scipy.integrate import quad

from tolvane import _native

MASS = _native.compute_zuv_mass
MU = 2.428211382846244304e-11  # core mass per unit length, kg/m
K = 2.6117619251066605e-24  # rho_f Gamma^2 / (8 pi)
EPS = 1.985196939949829e-30  # r_c^2
C2 = 8.987551787368176e16
R_C = 1.40897017e-15

DOC = (
    "\nCompute ZUV mass (core + fluid) for a closed polyline.\n\n"
    "Uses Rosenhead\u2013Moore regularized Neumann mutual inductance integral.\n"
    "points: list of [x,y,z] (closed curve by convention).\n"
    "chi_spin: spin factor (e.g. 2 for fermion).\n"
    "Returns: (m_core_kg, m_fluid_kg).\n"
)


def ring(radius: float, n: int, z_wobble: float = 0.0) -> list[list[float]]:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack((radius * np.cos(s), radius * np.sin(s), z_wobble * np.sin(3.0 * s))).tolist()


def plain_fluid_sum(points) -> float:
    """S in the documented order: k outer, each inner sum over j completed first."""
    n = len(points)
    d = [[points[(i + 1) % n][c] - points[i][c] for c in range(3)] for i in range(n)]
    total = 0.0
    for k in range(n):
        inner = 0.0
        for j in range(n):
            dot = d[k][0] * d[j][0] + d[k][1] * d[j][1] + d[k][2] * d[j][2]
            rx, ry, rz = (points[k][c] - points[j][c] for c in range(3))
            inner += dot / math.sqrt(rx * rx + ry * ry + rz * rz + EPS)
        total += inner
    return total


def test_doc_string_and_argument_names(parameters):
    assert MASS.__doc__.partition("\n\n")[2] == DOC + "\n"  # pybind11 ends each overload's text with "\n"
    assert parameters(MASS) == ["points", "chi_spin"]


def test_registered_after_the_vortex_ring_functions(registered_names):
    order = registered_names(_native)
    assert order.index("GoldenNLSClosure") < order.index("compute_zuv_mass")


@pytest.mark.parametrize(
    "call",
    [lambda: MASS([[0.0, 0.0, 0.0]]), lambda: MASS(points=[[0.0, 0.0, 0.0]])],
    ids=["positional", "keyword"],
)
def test_both_arguments_are_required(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "points",
    [[[0.0, 0.0]], [[0.0, 0.0, 0.0], [1.0, 2.0]], [[0.0, 0.0, 0.0, 0.0]], [[0.0, "a", 0.0]], [1.0, 2.0, 3.0]],
    ids=["two-coordinates", "second-point-short", "four-coordinates", "text", "flat-list"],
)
def test_points_must_be_triples_of_numbers(points):
    with pytest.raises(TypeError):
        MASS(points, 1.0)


@pytest.mark.parametrize(
    ("points", "chi_spin"),
    [([], 1.0), ([], 2.0), ([[1.0, 2.0, 3.0]], 1.0), ([[1.0, 2.0, 3.0]] * 4, 2.0)],
    ids=["empty", "empty-fermion", "one-point", "repeated-point"],
)
def test_curves_without_length_weigh_nothing(points, chi_spin):
    core, fluid = MASS(points, chi_spin)
    assert (core, fluid) == (0.0, 0.0)


def test_two_points_give_two_diagonal_and_two_cross_terms():
    a = 3.0e-15
    core, fluid = MASS([[0.0, 0.0, 0.0], [a, 0.0, 0.0]], 1.0)
    # Both segments have length a and opposite directions: d_0 . d_1 = -a^2.
    pair_sum = 2.0 * a * a / math.sqrt(EPS) - 2.0 * a * a / math.sqrt(a * a + EPS)
    assert core == pytest.approx(2.0 * a * MU, rel=1e-15)
    assert fluid == pytest.approx(K * pair_sum / C2, rel=1e-14)


def test_sum_order_matches_the_plain_loop_bit_for_bit():
    # Python floats are IEEE doubles and math.sqrt is correctly rounded.
    points = ring(7.0 * R_C, 13, z_wobble=0.5 * R_C)
    assert MASS(points, 1.0)[1] == (1.0 * 1.0 * K) * plain_fluid_sum(points) / C2


def test_core_is_the_length_times_mu_rounded_once():
    points = ring(3.0e-14, 50)
    length = sum(math.dist(points[i], points[(i + 1) % 50]) for i in range(50))
    # One extended-precision product: the result is within half an ulp of
    # the exact product of the summed length, which itself is a few ulp off.
    assert MASS(points, 1.0)[0] == pytest.approx(length * MU, rel=1e-15)


@pytest.mark.parametrize("chi_spin", [0.0, -0.0, 1.0, 2.0, -2.0, 0.5])
def test_spin_factor_scales_the_fluid_mass_by_its_square(chi_spin):
    points = ring(1e-13, 40, z_wobble=1e-14)
    core_1, fluid_1 = MASS(points, 1.0)
    core, fluid = MASS(points, chi_spin)
    assert core == core_1
    # chi^2 is a power of two (or zero) here except for 0.5^2, all exact, so the
    # scaling is exact too.
    assert fluid == chi_spin * chi_spin * fluid_1


def test_numpy_arrays_are_accepted_as_point_lists():
    points = ring(1e-13, 24)
    assert MASS(np.array(points), 2.0) == MASS(points, 2.0)


@pytest.mark.parametrize(
    "transform",
    [
        lambda p: p[7:] + p[:7],
        lambda p: p[::-1],
        lambda p: [[x + 3e-13, y - 1e-13, z + 2e-13] for x, y, z in p],
        lambda p: [[y, -x, z] for x, y, z in p],
    ],
    ids=["other-start", "reversed", "translated", "rotated"],
)
def test_masses_do_not_depend_on_start_orientation_or_placement(transform):
    points = ring(1e-13, 60, z_wobble=2e-14)
    core, fluid = MASS(points, 2.0)
    moved_core, moved_fluid = MASS(transform(points), 2.0)
    # Reordered sums and re-rounded coordinate differences: a few hundred ulp
    # at most over 3600 terms.
    assert moved_core == pytest.approx(core, rel=1e-12)
    assert moved_fluid == pytest.approx(fluid, rel=1e-12)


@pytest.fixture(scope="module")
def large_ring():
    radius = 100.0 * R_C
    return radius, MASS(ring(radius, 2000), 2.0)


def test_ring_core_mass_is_polygon_length_times_mu(large_ring):
    radius, (core, _) = large_ring
    polygon_length = 2000 * 2.0 * radius * math.sin(math.pi / 2000)
    assert core == pytest.approx(polygon_length * MU, rel=1e-13)


@pytest.mark.parametrize("k", [-900, -600, -520, 520, 600, 1000], ids=lambda k: f"2^{k}")
def test_core_mass_follows_the_loop_to_the_bit_at_every_power_of_two(k):
    # The length's squared edges leave the double range from 2^+-512 (inf at 2^600, 0 at 2^-600; subnormal and
    # inexact at 2^-520); the core mass is the length times a constant, so it scales exactly while a normal double.
    points = np.array(ring(0.75, 40, 0.1))
    core, _ = MASS(points, 2.0)
    assert MASS(np.ldexp(points, k), 2.0)[0] == math.ldexp(core, k)


def mpmath_fluid_mass(points: np.ndarray, chi_spin: float) -> mpmath.mpf:
    """The documented double sum over the exact points (doubles read exactly), in 30-digit arithmetic."""
    with mpmath.workdps(30):
        p = [[mpmath.mpf(float(c)) for c in point] for point in points]
        n = len(p)
        d = [[p[(i + 1) % n][c] - p[i][c] for c in range(3)] for i in range(n)]
        pair_sum = mpmath.fsum(
            mpmath.fsum(d[k][c] * d[j][c] for c in range(3)) /
            mpmath.sqrt(mpmath.fsum((p[k][c] - p[j][c]) ** 2 for c in range(3)) + mpmath.mpf(EPS))
            for k in range(n) for j in range(n))
        return mpmath.mpf(chi_spin) ** 2 * mpmath.mpf(K) * pair_sum / mpmath.mpf(C2)


@pytest.mark.parametrize("k", [481, 500, 514, 530, 550, 554], ids=lambda k: f"2^{k}")
def test_fluid_mass_holds_while_it_is_a_double(k):
    # The diagonal terms |d_k|^2 / r_c overflowed the pair sum from 2^500 (inf) and |d_k|^2 itself from 2^514 (NaN),
    # while the mass stays a double to 2^554 here (1.7e308); a longer loop's sum is now taken in a smaller unit. The
    # rounding of 1600 terms that do not cancel: within a few ulps (4e-18 measured).
    points = np.ldexp(np.array(ring(0.75, 40, 0.1)), k)
    fluid = MASS(points, 2.0)[1]
    assert math.isfinite(fluid)
    assert fluid == pytest.approx(float(mpmath_fluid_mass(points, 2.0)), rel=1e-15)


def test_ring_fluid_mass_matches_quadrature_of_the_regularised_neumann_integral(large_ring):
    # S = 2 pi R^2 int_0^{2 pi} cos(phi) / sqrt(4 R^2 sin^2(phi/2) + r_c^2) dphi.
    # The 2000 segments are 0.31 r_c long, so the sum resolves the cut-off; the
    # discretisation error is ~1e-6.
    radius, (_, fluid) = large_ring

    def integrand(phi):
        return math.cos(phi) / math.sqrt(4.0 * radius * radius * math.sin(phi / 2.0) ** 2 + EPS)

    half, _ = quad(integrand, 0.0, math.pi, limit=200, epsabs=0.0, epsrel=1e-13)
    neumann = 2.0 * math.pi * radius * radius * 2.0 * half
    assert fluid == pytest.approx(4.0 * K * neumann / C2, rel=2e-6)


def test_ring_fluid_mass_approaches_the_thin_ring_closed_form(large_ring):
    # Self-inductance of a thin ring with this cut-off: 4 pi R (ln(8R/r_c) - 2),
    # up to O((r_c/R)^2 ln) = 1e-4 at R = 100 r_c.
    radius, (_, fluid) = large_ring
    closed_form = 4.0 * K * 4.0 * math.pi * radius * (math.log(8.0 * radius / R_C) - 2.0) / C2
    assert fluid == pytest.approx(closed_form, rel=1e-4)
