"""The time field: two potentials of vorticity-carrying points and two time-dilation maps."""

from __future__ import annotations

import math

import mpmath

import numpy as np
import pytest

from tolvane import _native

CLAMPED = 0.0010000000000143778  # sqrt(1 - 0.999999)
INV_FOUR_PI = 0.07957747154594767


def framed(sentence):
    return "\n            " + sentence + "\n        "


# name, argument names, defaults, doc string; in registration order.
REGISTRATION = [
    ("compute_gravitational_potential_gradient", ["positions", "vorticity", "epsilon"], {"epsilon": "7e-07"},
     framed("Compute Ætheric gravitational potential field from vorticity gradients.")),
    ("compute_time_dilation_map_sqrt", ["tangents", "C_e"], {"C_e": "1093845.63"},
     framed("Compute time dilation factors from knot tangential velocities (sqrt method).")),
    ("compute_gravitational_potential_direct", ["positions", "vorticity", "epsilon"], {"epsilon": "0.1"},
     framed("Compute Æther gravitational potential field from vorticity.")),
    ("compute_time_dilation_map_linear", ["tangents", "C_e"], {},
     framed("Compute local time dilation factor map from tangential velocities.")),
    ("compute_gravitational_potential", ["positions", "vorticity", "epsilon"], {"epsilon": "7e-07"},
     framed("Compute Ætheric gravitational potential field (backward compatibility).")),
    ("compute_time_dilation_map", ["tangents", "C_e"], {"C_e": "1093845.63"},
     framed("Compute time dilation factors (backward compatibility).")),
]


@pytest.mark.parametrize("name, arguments, defaults, doc", REGISTRATION, ids=[row[0] for row in REGISTRATION])
def test_registered_names_arguments_defaults_and_doc_strings(name, arguments, defaults, doc, overloads,
                                                             signature_arguments):
    [(signature, registered_doc)] = overloads(getattr(_native, name))
    assert signature_arguments(signature) == arguments
    assert registered_doc == doc
    assert signature.count(" = ") == len(defaults)
    for argument, text in defaults.items():
        assert f" = {text}" in signature.split(f"{argument}: ", 1)[1]


def test_registration_order():
    names = [row[0] for row in REGISTRATION]
    assert [name for name in vars(_native) if name in set(names)] == names


def test_linear_map_needs_a_reference_speed():
    with pytest.raises(TypeError):
        _native.compute_time_dilation_map_linear([[1.0, 0.0, 0.0]])


@pytest.mark.parametrize("points", [[[1.0, 2.0]], [[1.0, 2.0, "x"]], [1.0, 2.0, 3.0]], ids=["two", "text", "flat"])
def test_malformed_point_lists_do_not_match(points):
    with pytest.raises(TypeError):
        _native.compute_time_dilation_map_sqrt(points)


# ---- potentials -----------------------------------------------------------------------

POTENTIALS = ["compute_gravitational_potential_gradient", "compute_gravitational_potential_direct"]


@pytest.mark.parametrize("name", POTENTIALS)
def test_empty_and_single_positions(name):
    potential = getattr(_native, name)
    assert potential([], [[1.0, 2.0, 3.0]]) == []
    [value] = potential([[0.3, -1.0, 2.0]], [[1.0, 2.0, 3.0]])
    assert value == 0.0 and math.copysign(1.0, value) == -1.0


def test_two_point_examples():
    positions = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]
    axial = [[0.0, 0.0, 1.0]] * 2
    assert _native.compute_gravitational_potential_gradient(positions, axial, 1.0) == [-0.5 * math.exp(-1.0)] * 2
    # d is perpendicular to the vorticity.
    assert _native.compute_gravitational_potential_direct(positions, axial, 1.0) == [0.0, 0.0]
    along = [[1.0, 0.0, 0.0]] * 2
    assert _native.compute_gravitational_potential_direct(positions, along, 0.0) == [INV_FOUR_PI, -INV_FOUR_PI]


def test_zero_width_gaussian_separates_distinct_points():
    rng = np.random.default_rng(3)
    positions = rng.normal(size=(20, 3)).tolist()
    vorticity = rng.normal(size=(20, 3)).tolist()
    assert _native.compute_gravitational_potential_gradient(positions, vorticity, 0.0) == [-0.0] * 20


def numpy_double_loop(positions, vorticity, epsilon, direct):
    p = np.asarray(positions, float)
    w = np.asarray(vorticity, float)
    out = []
    for i in range(len(p)):
        total = 0.0 if direct else np.zeros(3)
        for j in range(len(p)):
            if j == i:
                continue
            d = p[i] - p[j]
            d2 = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]
            if direct:
                total += ((d[0] * w[j][0] + d[1] * w[j][1]) + d[2] * w[j][2]) / (d2 + epsilon * epsilon) ** 1.5
            else:
                total = total + np.exp(-d2 / (2.0 * epsilon * epsilon)) * w[j]
        out.append(-INV_FOUR_PI * total if direct else -0.5 * float(total @ total))
    return np.array(out)


@pytest.mark.parametrize("n", [2, 5, 40])
@pytest.mark.parametrize("epsilon", [0.3, 1.0, 4.0])
@pytest.mark.parametrize("direct", [False, True], ids=["gaussian", "direct"])
def test_potentials_agree_with_a_numpy_double_loop(n, epsilon, direct):
    rng = np.random.default_rng(n)
    positions = rng.normal(size=(n, 3))
    vorticity = rng.normal(size=(n, 3))
    name = POTENTIALS[direct]
    got = np.array(getattr(_native, name)(positions, vorticity, epsilon))  # (N, 3) arrays accepted
    # Same order of operations; only pow, exp and x^1.5 may differ by an ulp,
    # and cancellation in the sums can lift that to ~1e-13 relative.
    np.testing.assert_allclose(got, numpy_double_loop(positions, vorticity, epsilon, direct), rtol=1e-12,
                               atol=1e-300)


def test_gaussian_potential_of_a_tight_cluster_approaches_the_summed_vorticity():
    # Points far inside one width: every weight is ~1, so S_i = Σ_{j≠i} w_j.
    rng = np.random.default_rng(9)
    positions = rng.normal(scale=1e-9, size=(6, 3))
    vorticity = rng.normal(size=(6, 3))
    others = vorticity.sum(axis=0) - vorticity
    expected = -0.5 * np.einsum("ij,ij->i", others, others)
    got = _native.compute_gravitational_potential_gradient(positions.tolist(), vorticity.tolist(), 1.0)
    np.testing.assert_allclose(got, expected, rtol=1e-12)


def test_direct_potential_is_odd_under_reversing_vorticity():
    rng = np.random.default_rng(4)
    positions = rng.normal(size=(12, 3)).tolist()
    vorticity = rng.normal(size=(12, 3))
    forward = _native.compute_gravitational_potential_direct(positions, vorticity.tolist(), 0.2)
    backward = _native.compute_gravitational_potential_direct(positions, (-vorticity).tolist(), 0.2)
    assert backward == [-x for x in forward]


@pytest.mark.parametrize("name", POTENTIALS)
def test_extra_vorticity_entries_change_nothing(name):
    rng = np.random.default_rng(5)
    positions = rng.normal(size=(7, 3)).tolist()
    vorticity = rng.normal(size=(10, 3)).tolist()
    potential = getattr(_native, name)
    assert potential(positions, vorticity, 0.5) == potential(positions, vorticity[:7], 0.5)


@pytest.mark.parametrize("name", POTENTIALS)
def test_short_vorticity_is_refused(name):
    with pytest.raises(ValueError) as info:
        getattr(_native, name)([[0, 0, 0], [1, 0, 0]], [[0, 0, 1]])
    assert str(info.value) == "vorticity must have at least as many entries as positions."


def test_legacy_names_return_the_same_lists():
    rng = np.random.default_rng(6)
    positions = rng.normal(size=(9, 3)).tolist()
    vorticity = rng.normal(size=(9, 3)).tolist()
    assert _native.compute_gravitational_potential(positions, vorticity, 0.7) == \
        _native.compute_gravitational_potential_gradient(positions, vorticity, 0.7)
    assert _native.compute_gravitational_potential(positions, vorticity) == \
        _native.compute_gravitational_potential_gradient(positions, vorticity)
    speeds = (rng.normal(size=(9, 3)) * 1e6).tolist()
    assert _native.compute_time_dilation_map(speeds, 2e6) == _native.compute_time_dilation_map_sqrt(speeds, 2e6)
    assert _native.compute_time_dilation_map(speeds) == _native.compute_time_dilation_map_sqrt(speeds)


# ---- dilation maps --------------------------------------------------------------------

C_E = 1093845.63


@pytest.mark.parametrize(
    "velocity, c_e, expected",
    [
        ([0.0, 0.0, 0.0], 3.0, 1.0),
        ([3.0, 0.0, 0.0], 3.0, CLAMPED),
        ([0.0, 4.0, 0.0], 3.0, CLAMPED),
        ([0.0, 0.0, 1.5], 3.0, math.sqrt(0.75)),
        ([C_E, 0.0, 0.0], None, CLAMPED),
        ([0.6, 0.0, 0.8], 2.0, math.sqrt(0.75)),
        ([1e200, 0.0, 0.0], 1.0, CLAMPED),
    ],
    ids=["rest", "at-C_e", "above", "half", "default-C_e", "oblique", "overflow"],
)
def test_sqrt_map(velocity, c_e, expected):
    args = ([velocity],) if c_e is None else ([velocity], c_e)
    assert _native.compute_time_dilation_map_sqrt(*args) == [expected]


@pytest.mark.parametrize(
    "velocity, c_e",
    [([0.0, 0.0, 0.0], 0.0), ([math.nan, 0.0, 0.0], 1.0)],
    ids=["zero-over-zero", "nan-speed"],
)
def test_sqrt_map_of_undefined_ratio_is_nan(velocity, c_e):
    assert math.isnan(_native.compute_time_dilation_map_sqrt([velocity], c_e)[0])


@pytest.mark.parametrize(
    "velocity, expected", [([0.0, 0.0, 0.0], 1.0), ([3.0, 0.0, 0.0], 0.0), ([0.0, 6.0, 0.0], -3.0),
                           ([1.5, 0.0, 0.0], 0.75)],
    ids=["rest", "at-C_e", "twice", "half"],
)
def test_linear_map(velocity, expected):
    assert _native.compute_time_dilation_map_linear([velocity], 3.0) == [expected]


def test_maps_are_per_entry_and_relate_by_square_root_below_C_e():
    rng = np.random.default_rng(8)
    speeds = rng.uniform(-0.5, 0.5, size=(50, 3)) * C_E
    sqrt_map = np.array(_native.compute_time_dilation_map_sqrt(speeds.tolist()))
    linear_map = np.array(_native.compute_time_dilation_map_linear(speeds.tolist(), C_E))
    assert len(sqrt_map) == 50
    np.testing.assert_allclose(sqrt_map**2, linear_map, rtol=1e-15, atol=0)
    beta2 = np.einsum("ij,ij->i", speeds, speeds) / C_E**2
    np.testing.assert_allclose(sqrt_map, np.sqrt(1.0 - beta2), rtol=1e-15, atol=0)


def test_empty_tangents_give_empty_maps():
    assert _native.compute_time_dilation_map_sqrt([]) == []
    assert _native.compute_time_dilation_map_linear([], 1.0) == []


@pytest.mark.parametrize("velocity, c_e", [
    ([C_E * (1 - 1e-15), 0.0, 0.0], C_E), ([0.6, 0.8 * (1 - 2**-40), 0.0], 1.0), ([3e200, 4e200, 0.0], 5.0000001e200),
    ([3e-200, 4e-200, 0.0], 5.0000001e-200), ([0.6, 0.8 * (1 + 2**-50), 0.0], 1.0),
], ids=["near-C_e", "oblique-near", "1e200", "1e-200", "just-above"])
def test_dilation_maps_near_C_e_and_at_every_scale(velocity, c_e):
    with mpmath.workdps(60):
        radicand = 1 - sum(mpmath.mpf(v) ** 2 for v in velocity) / mpmath.mpf(c_e) ** 2
    linear = _native.compute_time_dilation_map_linear([velocity], c_e)[0]
    assert linear == pytest.approx(float(radicand), rel=2e-16, abs=0)
    expected = float(mpmath.sqrt(radicand)) if radicand > 0 else math.sqrt(1.0 - 0.999999)
    assert _native.compute_time_dilation_map_sqrt([velocity], c_e)[0] == pytest.approx(expected, rel=2e-16, abs=0)
