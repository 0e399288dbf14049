"""The gravity-sector field formulas of the namespace class ZUVGravity."""

from __future__ import annotations

import math
import random

import mpmath

import numpy as np
import pytest

from tolvane import _native

G = _native.ZUVGravity
C = 299792458.0
VEC_SHAPE = "Expected array with shape (N, 3)"
SCALAR_SHAPE = "Expected 1D array with shape (N,)"
SHEAR_SIZES = "B_field and Curl_B must have the same size."
SATURATION = "B_saturation must be positive."


def random_vectors(seed: int, n: int = 50) -> np.ndarray:
    return np.random.default_rng(seed).normal(size=(n, 3))


# ---- Beltrami shear and helicity density ---------------------------------------


def test_shear_and_helicity_satisfy_lagranges_identity():
    # |B × C|² + (B·C)² = |B|² |C|² for every pair of vectors.
    b, c = random_vectors(1), random_vectors(2)
    shear = np.array(G.compute_beltrami_shear(b, c))
    helicity = np.array(G.compute_helicity_density(b, c))
    np.testing.assert_allclose(
        shear**2 + helicity**2, np.sum(b * b, axis=1) * np.sum(c * c, axis=1), rtol=1e-13
    )
    np.testing.assert_allclose(helicity, np.einsum("ij,ij->i", b, c), rtol=1e-13, atol=1e-15)


@pytest.mark.parametrize(
    "b, curl, shear",
    [
        ([2.0, -1.0, 0.5], [4.0, -2.0, 1.0], 0.0),  # parallel: a Beltrami field
        ([0.0, 0.0, 0.0], [1.0, 2.0, 3.0], 0.0),
        ([3.0, 0.0, 0.0], [0.0, 4.0, 0.0], 12.0),
        ([0.0, 0.0, 2.0], [0.0, -5.0, 0.0], 10.0),
    ],
    ids=["parallel", "zero", "perpendicular-xy", "perpendicular-zy"],
)
def test_beltrami_shear_values(b, curl, shear):
    assert G.compute_beltrami_shear([b], [curl]) == [shear]


# ---- gravity dilation ------------------------------------------------------------


@pytest.mark.parametrize(
    "field, omega_drive, saturation, expected",
    [
        ([[1e9, 0.0, 0.0], [0.0, 0.0, 0.0]], 1.0, 100.0, [1.0, 1.0]),  # log10 1 = 0
        ([[5.0, 0.0, 0.0]], 0.0, 100.0, [1.0]),  # no drive
        ([[5.0, 0.0, 0.0]], -10.0, 100.0, [1.0]),
        ([[5.0, 0.0, 0.0]], math.nan, 100.0, [1.0]),
        ([[0.0, 60.0, 80.0]], 10.0, 100.0, [0.0]),  # |B| = B_saturation
        ([[30.0, 40.0, 0.0]], 10.0, 100.0, [0.75]),  # |B| = 50, s = 1/2
        ([[0.0, 0.0, 25.0]], 100.0, 100.0, [0.75]),  # two decades, half the field
        ([[0.0, 0.0, 400.0]], 10.0, 100.0, [0.0]),  # 1 − s² < 0 clamps to 0
        ([[0.0, 3.0, 4.0]], 10.0, 10.0, [0.75]),
    ],
)
def test_gravity_dilation_values(field, omega_drive, saturation, expected):
    assert G.compute_gravity_dilation(field, omega_drive, B_saturation=saturation) == expected


def test_gravity_dilation_defaults_and_unread_swirl_speed():
    field = [[30.0, 40.0, 0.0], [10.0, 0.0, 0.0]]
    default = G.compute_gravity_dilation(field, 10.0)
    assert default == G.compute_gravity_dilation(field, 10.0, 1093845.63, 100.0)
    assert default == G.compute_gravity_dilation(field, 10.0, v_swirl=-5.0)
    assert default == [0.75, pytest.approx(0.99, rel=1e-15)]


# ---- swirl Coulomb potential and force --------------------------------------------


def test_coulomb_potential_values():
    assert G.compute_swirl_coulomb_potential([0.0], 2.0, 1.0) == [-2.0]
    assert G.compute_swirl_coulomb_potential([3.0, -3.0, 4.0], 10.0, 4.0) == [-2.0, -2.0, pytest.approx(-10 / 32**0.5)]


def test_coulomb_force_values():
    (at_centre,) = G.compute_swirl_coulomb_force([0.0], 2.0, 1.0)
    assert at_centre == 0.0 and math.copysign(1.0, at_centre) == -1.0
    assert G.compute_swirl_coulomb_force([1.0], 1.0, 1.0) == [-1.0 / 2**1.5]
    assert G.compute_swirl_coulomb_force([math.nan], 1.0, 1.0) == [0.0]


@pytest.mark.parametrize("Lambda, r_c", [(2.0, 1.0), (-0.7, 0.3), (5.0, 4.0)])
def test_coulomb_force_is_minus_the_potential_gradient(Lambda, r_c):
    radii = np.array([-2.0, -0.4, 0.25, 1.0, 3.5])
    h = 1e-5
    v_plus = np.array(G.compute_swirl_coulomb_potential(radii + h, Lambda, r_c))
    v_minus = np.array(G.compute_swirl_coulomb_potential(radii - h, Lambda, r_c))
    force = np.array(G.compute_swirl_coulomb_force(radii, Lambda, r_c))
    # Central differences: O(h²) truncation and rounding of about 1e-16/h.
    np.testing.assert_allclose(force, -(v_plus - v_minus) / (2 * h), rtol=1e-8, atol=1e-10)


# ---- G_swirl, swirl clock, energy density -----------------------------------------


def test_g_swirl_values_and_default_speed_of_light():
    assert G.compute_G_swirl(1.0, 1.0, 1.0, 1.0, c=1.0) == 0.5
    assert _native.ZUVCanonicalConstants.speed_of_light() == C
    v, t, f, r = 1093845.63, 5.391e-44, 29.053507, 1.40897017e-15
    value = G.compute_G_swirl(v, t, f, r)
    assert value == G.compute_G_swirl(v, t, f, r, C)
    assert value == pytest.approx(v * C**5 * t * t / (2 * f * r * r), rel=1e-14)
    # Quadratic in t_p, inverse-quadratic in r_c.
    assert G.compute_G_swirl(v, 2 * t, f, r) == pytest.approx(4 * value, rel=1e-15)
    assert G.compute_G_swirl(v, t, f, 2 * r) == pytest.approx(value / 4, rel=1e-15)


@pytest.mark.parametrize(
    "velocity, c, expected",
    [
        ([0.0, 0.0, 0.0], C, 1.0),
        ([0.6, 0.0, 0.8], 2.0, math.sqrt(0.75)),
        ([0.0, 3.0, 4.0], 5.0, 0.0),  # |v| = c
        ([30.0, 0.0, 0.0], 5.0, 0.0),  # faster than c
    ],
    ids=["rest", "half-c", "at-c", "above-c"],
)
def test_swirl_clock_values(velocity, c, expected):
    assert G.compute_swirl_clock([velocity], c) == [pytest.approx(expected, rel=1e-15)]


def test_swirl_clock_is_the_inverse_lorentz_factor_and_keeps_nan():
    beta = np.array([0.0, 0.1, 0.5, 0.9, 0.999])
    velocity = np.column_stack((beta * C, np.zeros_like(beta), np.zeros_like(beta)))
    np.testing.assert_allclose(G.compute_swirl_clock(velocity), np.sqrt(1 - beta**2), rtol=1e-12)
    (clock,) = G.compute_swirl_clock([[math.nan, 0.0, 0.0]])
    assert math.isnan(clock)


def test_swirl_energy_density():
    assert G.compute_swirl_energy_density([[1.0, 2.0, 2.0]], 2.0) == [9.0]
    v = random_vectors(3)
    np.testing.assert_allclose(
        G.compute_swirl_energy_density(v, 7e-7), 0.5 * 7e-7 * np.sum(v * v, axis=1), rtol=1e-15
    )


# ---- checks, conversions and their order ------------------------------------------


V1 = [[1.0, 2.0, 3.0]]
V2 = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: G.compute_beltrami_shear(np.zeros(3), V1), VEC_SHAPE),
        (lambda: G.compute_beltrami_shear(np.zeros((2, 2)), np.zeros((2, 3))), VEC_SHAPE),
        (lambda: G.compute_beltrami_shear(V1, np.zeros((1, 4))), VEC_SHAPE),
        (lambda: G.compute_beltrami_shear(np.zeros((2, 3)), np.zeros((3, 3))), SHEAR_SIZES),
        (lambda: G.compute_beltrami_shear(np.zeros((0, 3)), V1), SHEAR_SIZES),
        (lambda: G.compute_beltrami_shear(V2, V1), SHEAR_SIZES),
        (lambda: G.compute_helicity_density(V1, V2), "A_field and B_field must have the same size."),
        (lambda: G.compute_helicity_density(V2, V1), "A_field and B_field must have the same size."),
        (lambda: G.compute_helicity_density(np.zeros((2, 3, 1)), V1), VEC_SHAPE),
        (lambda: G.compute_gravity_dilation(np.zeros((0, 3)), 1.0, B_saturation=0.0), SATURATION),
        (lambda: G.compute_gravity_dilation(V1, 10.0, B_saturation=-1.0), SATURATION),
        (lambda: G.compute_gravity_dilation(np.zeros(3), 1.0, B_saturation=0.0), VEC_SHAPE),
        (lambda: G.compute_swirl_clock(np.zeros((3, 2))), VEC_SHAPE),
        (lambda: G.compute_swirl_energy_density(np.zeros(3), 1.0), VEC_SHAPE),
        (lambda: G.compute_swirl_coulomb_potential(np.zeros((2, 2)), 1.0, 1.0), SCALAR_SHAPE),
        (lambda: G.compute_swirl_coulomb_potential(np.zeros((2, 2)), 1.0, 0.0), SCALAR_SHAPE),
        (lambda: G.compute_swirl_coulomb_potential(np.float64(1.0), 1.0, 1.0), SCALAR_SHAPE),
        (lambda: G.compute_swirl_coulomb_potential([], 1.0, 0.0), "r_c must be positive."),
        (lambda: G.compute_swirl_coulomb_potential([math.nan], 1.0, -1.0), "r_c must be positive."),
        (lambda: G.compute_swirl_coulomb_force(np.zeros((1, 1)), 1.0, -2.0), SCALAR_SHAPE),
        (lambda: G.compute_swirl_coulomb_force([1.0], 1.0, 0.0), "r_c must be positive."),
        (lambda: G.compute_G_swirl(1.0, 1.0, 0.0, 1.0), "F_max and r_c must be positive."),
        (lambda: G.compute_G_swirl(1.0, 1.0, 1.0, -1.0), "F_max and r_c must be positive."),
        (lambda: G.compute_G_swirl(1.0, 1.0, -0.0, 1.0), "F_max and r_c must be positive."),
        (lambda: G.compute_G_swirl(1.0, 1.0, 1.0, 0.0), "F_max and r_c must be positive."),
    ],
    ids=[
        "shear-first-rank1",
        "shear-first-before-second",
        "shear-second-columns",
        "shear-lengths",
        "shear-one-empty",
        "shear-first-longer",
        "helicity-lengths",
        "helicity-first-longer",
        "helicity-rank3",
        "saturation-before-empty-field",
        "saturation-negative",
        "conversion-before-saturation",
        "clock-columns",
        "energy-rank1",
        "radii-rank2",
        "radii-conversion-before-r_c",
        "radii-rank0",
        "r_c-zero-empty-radii",
        "r_c-before-radii-are-read",
        "force-radii-conversion-first",
        "force-r_c-zero",
        "F_max-zero",
        "r_c-negative",
        "F_max-negative-zero",
        "r_c-zero",
    ],
)
def test_errors_in_order(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_nan_passes_the_positivity_checks():
    (dilation,) = G.compute_gravity_dilation(V1, 10.0, B_saturation=math.nan)
    assert math.isnan(dilation)
    assert math.isnan(G.compute_swirl_coulomb_potential([1.0], 1.0, math.nan)[0])
    assert math.isnan(G.compute_G_swirl(1.0, 1.0, math.nan, 1.0))
    assert math.isnan(G.compute_G_swirl(1.0, 1.0, 1.0, math.nan))


@pytest.mark.parametrize(
    "method, args",
    [
        ("compute_beltrami_shear", ((0, 3), (0, 3))),
        ("compute_helicity_density", ((0, 3), (0, 3))),
        ("compute_gravity_dilation", ((0, 3), 10.0)),
        ("compute_swirl_clock", ((0, 3),)),
        ("compute_swirl_energy_density", ((0, 3), 1.0)),
        ("compute_swirl_coulomb_potential", ((0,), 1.0, 1.0)),
        ("compute_swirl_coulomb_force", ((0,), 1.0, 1.0)),
    ],
)
def test_empty_fields_give_empty_lists(method, args):
    arrays = [np.zeros(a) if isinstance(a, tuple) else a for a in args]
    assert getattr(G, method)(*arrays) == []


def test_array_likes_are_converted_and_other_objects_refused():
    integers = np.array([[3, 4, 0]], dtype=np.int16)
    assert G.compute_swirl_energy_density(integers, 2) == [25.0]
    assert G.compute_swirl_coulomb_potential((0,), 2, 1) == [-2.0]
    with pytest.raises(TypeError):
        G.compute_helicity_density("field", V1)


def test_namespace_class_without_constructor_or_doc():
    with pytest.raises(TypeError):
        G()
    assert G.__doc__ is None


def described_parameters(parameters: str) -> list[str]:
    """'name: type = default, ...' to ['name=default', ...], splitting at top-level commas only."""
    parts, depth, current = [], 0, ""
    for ch in parameters:
        depth += (ch == "[") - (ch == "]")
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    parts.append(current.strip())
    return [p.split(":")[0] + ("=" + p.split(" = ")[1] if " = " in p else "") for p in parts]


FRAME_OPEN = "\n" + " " * 16
FRAME_CLOSE = "\n" + " " * 12


@pytest.mark.parametrize(
    "method, arguments, text",
    [
        ("compute_beltrami_shear", "B_field, Curl_B", "Compute the Beltrami shear metric S = || B x (curl B) ||."),
        (
            "compute_gravity_dilation",
            "B_field, omega_drive, v_swirl=1093845.63, B_saturation=100.0",
            "Compute a phenomenological gravity reduction factor G_local" + FRAME_OPEN + "driven by EM excitation.",
        ),
        ("compute_helicity_density", "A_field, B_field", "Compute magnetic helicity density h = A · B."),
        ("compute_swirl_clock", "v_swirl_field, c=299792458.0", "Compute the Swirl Clock factor S_t at each sample."),
        (
            "compute_swirl_coulomb_potential",
            "radii, Lambda, r_c",
            "Compute the Swirl Coulomb potential V(r) = -Lambda / sqrt(r^2 + r_c^2).",
        ),
        ("compute_swirl_coulomb_force", "radii, Lambda, r_c", "Compute the radial Swirl Coulomb force F_r(r)."),
        (
            "compute_swirl_energy_density",
            "v_field, rho_f",
            "Compute swirl kinetic energy density rho_E = 0.5 * rho_f * ||v||^2.",
        ),
        (
            "compute_G_swirl",
            "v_swirl, t_p, F_max, r_c, c=299792458.0",
            "Compute the effective Swirl gravitational coupling G_swirl.",
        ),
    ],
)
def test_methods_signatures_and_framed_doc_strings(method, arguments, text):
    doc = getattr(G, method).__doc__
    signature, _, rest = doc.partition("\n")
    assert described_parameters(signature[len(method) + 1 : signature.rindex(") ->")]) == arguments.split(", ")
    assert rest == "\n" + FRAME_OPEN + text + FRAME_CLOSE + "\n"


def test_method_order():
    names = [name for name in vars(G) if name.startswith("compute_")]
    assert names == [
        "compute_beltrami_shear",
        "compute_gravity_dilation",
        "compute_helicity_density",
        "compute_swirl_clock",
        "compute_swirl_coulomb_potential",
        "compute_swirl_coulomb_force",
        "compute_swirl_energy_density",
        "compute_G_swirl",
    ]


def test_swirl_clock_field_near_c_and_at_every_scale():
    # 1 - |v|^2 / c^2 kept only its rounding near c; |v|^2 and c^2 left the range far from unit size.
    rng = random.Random(9)
    for _ in range(500):
        direction = [rng.gauss(0.0, 1.0) for _ in range(3)]
        scale = 10.0 ** rng.uniform(-300, 300)
        velocity = [x * scale for x in direction]
        speed = math.sqrt(math.fsum(x * x for x in direction)) * scale
        c = speed * (1.0 + 10.0 ** rng.uniform(-15, 0))
        if not (math.isfinite(c) and math.isfinite(speed)):
            continue
        with mpmath.workdps(60):
            radicand = 1 - sum(mpmath.mpf(x) ** 2 for x in velocity) / mpmath.mpf(c) ** 2
            expected = float(mpmath.sqrt(radicand)) if radicand > 0 else 0.0
        (clock,) = G.compute_swirl_clock([velocity], c)
        assert clock == pytest.approx(expected, rel=1e-15, abs=0.0)
