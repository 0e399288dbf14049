"""The Magnus–Bernoulli integrator: Magnus–curvature force and swirl–Coulomb acceleration."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

Integrator = _native.MagnusBernoulliIntegrator


@pytest.mark.parametrize(
    "member, arguments, doc",
    [
        ("__init__", ["self", "rho_f", "v_swirl", "r_c", "Gamma"],
         "Initializes the Magnus-Bernoulli Integrator with foundational ZUV constants."),
        ("compute_magnus_force", ["self", "tangent", "normal", "curvature_radius", "v_knot", "v_bg"],
         "Computes the transverse Magnus-Curvature force on a vortex segment."),
        ("compute_swirl_coulomb_accel", ["self", "eval_pos", "source_pos"],
         "Computes the exact continuous Swirl-Coulomb radial acceleration."),
    ],
    ids=["constructor", "force", "accel"],
)
def test_members_arguments_and_doc_strings(member, arguments, doc, overloads, signature_arguments):
    [(signature, registered_doc)] = overloads(getattr(Integrator, member))
    assert signature_arguments(signature) == arguments
    assert " = " not in signature  # no defaults
    assert registered_doc == doc


def test_constants_are_not_exposed():
    integrator = Integrator(1.0, 2.0, 3.0, 4.0)
    assert not [name for name in dir(integrator) if not name.startswith("_")
                and name not in ("compute_magnus_force", "compute_swirl_coulomb_accel")]
    with pytest.raises(TypeError):
        Integrator(1.0, 2.0, 3.0)


# ---- Magnus–curvature force -----------------------------------------------------------


def test_force_example():
    force = Integrator(2.0, 0.0, 0.0, 3.0).compute_magnus_force([1, 0, 0], [0, 0, 2], 4.0, [0, 1, 0], [0, 0, 0])
    assert force == [0.0, 0.0, 9.0]


@pytest.mark.parametrize("radius", [0.0, 1e-30, -2.0, math.nan], ids=["zero", "threshold", "negative", "nan"])
def test_curvature_term_dropped_at_or_below_threshold(radius):
    rng = np.random.default_rng(1)
    tangent, normal, v_knot, v_bg = rng.normal(size=(4, 3))
    rho_f, gamma = 1.3, -0.7
    force = Integrator(rho_f, 1.0, 1.0, gamma).compute_magnus_force(tangent, normal, radius, v_knot, v_bg)
    expected = rho_f * gamma * np.cross(tangent, v_knot - v_bg)
    np.testing.assert_allclose(force, expected, rtol=1e-14, atol=1e-15)  # a few roundings on O(1) values


def test_curvature_term_just_above_threshold_is_kept():
    force = Integrator(1.0, 0.0, 0.0, 1.0).compute_magnus_force([0, 0, 0], [1e-20, 0, 0], 2e-30, [0, 0, 0],
                                                                [0, 0, 0])
    assert force == pytest.approx([5e9, 0.0, 0.0], rel=1e-15)


def test_equal_velocities_without_curvature_give_zero():
    force = Integrator(5.0, 1.0, 1.0, 2.0).compute_magnus_force([1, 2, 3], [4, 5, 6], 0.0, [7, 8, 9], [7, 8, 9])
    assert force == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("seed", range(3))
def test_force_is_transverse_to_the_tangent_without_curvature(seed):
    rng = np.random.default_rng(seed)
    tangent, normal, v_knot, v_bg = rng.normal(size=(4, 3))
    force = np.array(Integrator(1.0, 1.0, 1.0, 1.0).compute_magnus_force(tangent, normal, 0.0, v_knot, v_bg))
    assert abs(force @ tangent) < 1e-14 and abs(force @ (v_knot - v_bg)) < 1e-14


@pytest.mark.parametrize(
    "vector", [[1.0, 0.0, 0.0], (1.0, 0.0, 0.0), np.array([1.0, 0.0, 0.0])], ids=["list", "tuple", "array"]
)
def test_vectors_accepted_as_any_three_number_sequence(vector):
    force = Integrator(1.0, 1.0, 1.0, 1.0).compute_magnus_force(vector, vector, 0.0, [0, 1, 0], (0, 0, 0))
    assert force == [0.0, 0.0, 1.0]
    assert isinstance(force, list)


@pytest.mark.parametrize("bad", [[1.0, 0.0], [1.0, 0.0, 0.0, 0.0], np.zeros((3, 1)), "abc"],
                         ids=["two", "four", "column", "text"])
def test_other_vectors_are_refused(bad):
    integrator = Integrator(1.0, 1.0, 1.0, 1.0)
    with pytest.raises(TypeError):
        integrator.compute_magnus_force(bad, [0, 0, 1], 1.0, [0, 0, 0], [0, 0, 0])
    with pytest.raises(TypeError):
        integrator.compute_swirl_coulomb_accel(bad, [0, 0, 0])


# ---- swirl–Coulomb acceleration -------------------------------------------------------


def test_accel_example():
    accel = Integrator(0.0, 1.0, 1.0, 0.0).compute_swirl_coulomb_accel([1, 0, 0], [0, 0, 0])
    assert accel == [-math.exp(-2.0), 0.0, 0.0]


@pytest.mark.parametrize("seed", range(4))
def test_accel_points_to_the_source_with_the_screened_magnitude(seed):
    rng = np.random.default_rng(seed)
    eval_pos, source_pos = rng.normal(size=(2, 3))
    v_swirl, r_c = rng.uniform(0.5, 2.0, size=2)
    accel = np.array(Integrator(1.0, v_swirl, r_c, 1.0).compute_swirl_coulomb_accel(eval_pos, source_pos))
    r = eval_pos - source_pos
    d = np.linalg.norm(r)
    np.testing.assert_allclose(accel, -(v_swirl**2 / d) * np.exp(-2.0 * d / r_c) * r / d, rtol=1e-14)


def test_coincident_points_give_zero():
    assert Integrator(1.0, 1.0, 1.0, 1.0).compute_swirl_coulomb_accel([2, 3, 4], [2, 3, 4]) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("d", [1e-30, 1.0, 1e300])
def test_zero_core_radius_gives_zero(d):
    assert Integrator(1.0, 1.0, 0.0, 1.0).compute_swirl_coulomb_accel([d, 0, 0], [0, 0, 0]) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("d, nonzero", [(350.0, True), (350.0000001, False), (400.0, False)], ids=str)
def test_exponent_cut_at_minus_700(d, nonzero):
    accel = Integrator(1.0, 1.0, 1.0, 1.0).compute_swirl_coulomb_accel([d, 0, 0], [0, 0, 0])
    assert (accel[0] != 0.0) is nonzero
    assert accel[1:] == [0.0, 0.0]
