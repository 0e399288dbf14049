"""Radar synchronisation, the Minkowski interval and Lorentz boosts against the boost matrix."""

from __future__ import annotations

import math
import random

import mpmath
import numpy as np
import pytest

from tolvane import _native

API = _native.OperationalSpacetimeAPI
NAN = float("nan")
INF = float("inf")
C_SI = 299792458.0


def boost_matrix(velocity, c):
    """The 4x4 pure boost acting on (t, x, y, z)."""
    v = np.asarray(velocity, dtype=float)
    speed = np.linalg.norm(v)
    n = v / speed
    beta = speed / c
    gamma = 1.0 / np.sqrt(1.0 - beta**2)
    matrix = np.empty((4, 4))
    matrix[0, 0] = gamma
    matrix[0, 1:] = -gamma * beta * n / c
    matrix[1:, 0] = -gamma * beta * c * n
    matrix[1:, 1:] = np.eye(3) + (gamma - 1.0) * np.outer(n, n)
    return matrix, gamma


def test_registration_surface():
    for cls in (_native.RadarInterval, _native.LorentzMapResult, API):
        with pytest.raises(TypeError):
            cls()
    result = API.lorentz_boost_x(event=(1, 0, 0, 0), v=0.6)
    assert isinstance(result.transformed_event, list)
    with pytest.raises(AttributeError):
        result.gamma = 2.0
    with pytest.raises(TypeError):
        API.lorentz_boost([1, 2, 3], [0.1, 0, 0])  # an event has four coordinates
    with pytest.raises(TypeError):
        API.lorentz_boost([1, 2, 3, 4], [0.1, 0])


@pytest.mark.parametrize("emission, reception, c, time, distance, causal", [
    (1.0, 3.0, 1.0, 2.0, 1.0, True),
    (3.0, 1.0, 1.0, NAN, NAN, False),
    (1.0, 3.0, 0.0, NAN, NAN, False),
    (1.0, 3.0, -1.0, NAN, NAN, False),
    (1.0, 3.0, NAN, NAN, NAN, False),
    (1.0, 3.0, 2.0, 2.0, 2.0, True),
    (1.0, 1.0, 1.0, 1.0, 0.0, True),
    (NAN, 1.0, 1.0, NAN, NAN, False),
    (0.0, INF, 1.0, NAN, NAN, False),
    (-2.0, 4.0, C_SI, 1.0, 3.0 * C_SI, True),
], ids=["causal", "reversed", "c-zero", "c-negative", "c-nan", "c-two", "same-time", "nan-time", "inf-time", "si"])
def test_radar_interval(emission, reception, c, time, distance, causal):
    result = API.radar_interval(emission_time=emission, reception_time=reception, c=c)
    assert (result.emission_time, result.reception_time) == pytest.approx((emission, reception), nan_ok=True)
    assert result.causal is causal
    assert result.radar_time == pytest.approx(time, nan_ok=True)
    assert result.radar_distance == pytest.approx(distance, nan_ok=True)


@pytest.mark.parametrize("a, b, c, expected", [
    ((1, 0, 0, 0), (0, 0, 0, 0), 1.0, 1.0),
    ((0, 1, 0, 0), (0, 0, 0, 0), 1.0, -1.0),
    ((0, 0, 1, 0), (0, 0, 0, 0), 1.0, -1.0),
    ((0, 0, 0, 1), (0, 0, 0, 0), 1.0, -1.0),
    ((3, 1, 2, 2), (1, 0, 0, 0), 1.0, -5.0),
    ((2, 0, 0, 0), (1, 0, 0, 0), 3.0, 9.0),
    ((1, NAN, 0, 0), (0, 0, 0, 0), 1.0, NAN),
], ids=["timelike", "x", "y", "z", "mixed", "c-three", "nan"])
def test_minkowski_interval2(a, b, c, expected):
    assert API.minkowski_interval2(a=a, b=b, c=c) == pytest.approx(expected, nan_ok=True)
    assert API.minkowski_interval2(b, a, c) == pytest.approx(expected, nan_ok=True)


def test_boost_of_a_clock_at_rest():
    result = API.lorentz_boost_x(event=[1, 0, 0, 0], v=0.6, c=1.0)
    assert result.gamma == 1.25
    assert result.transformed_event == pytest.approx([1.25, -0.75, 0.0, 0.0], abs=1e-15)
    assert result.invariant_residual <= 1e-15


def test_zero_velocity_returns_the_event():
    for result in (API.lorentz_boost_x([1.5, -2.0, 3.0, 7.0], 0.0), API.lorentz_boost([1.5, -2.0, 3.0, 7.0], [0, -0.0, 0])):
        assert result.transformed_event == [1.5, -2.0, 3.0, 7.0]
        assert (result.gamma, result.invariant_residual) == (1.0, 0.0)


@pytest.mark.parametrize("velocity, c", [
    ((1.0, 0, 0), 1.0), ((2.0, 0, 0), 1.0), ((-1.0, 0, 0), 1.0), ((0.6, 0.8, 0.0), 1.0), ((0, 0, NAN), 1.0),
    ((INF, 0, 0), 1.0), ((1e200, 1e200, 0), 1e200), ((0.1, 0, 0), 0.0), ((0.1, 0, 0), -1.0), ((0.1, 0, 0), NAN),
    ((0.0, 0, 0), 0.0),
], ids=["luminal", "superluminal", "luminal-backwards", "luminal-oblique", "nan-component", "infinite",
        "superluminal-square-overflows", "c-zero", "c-negative", "c-nan", "rest-c-zero"])
def test_refused_boosts_are_all_nan(velocity, c):
    result = API.lorentz_boost(event=[1, 2, 3, 4], velocity=velocity, c=c)
    assert all(math.isnan(x) for x in result.transformed_event + [result.gamma, result.invariant_residual])


@pytest.mark.parametrize("c", [1.0, C_SI])
def test_boost_agrees_with_the_boost_matrix(c):
    rng = np.random.default_rng(2024 if c == 1.0 else 58)
    for _ in range(40):
        direction = rng.normal(size=3)
        direction /= np.linalg.norm(direction)
        velocity = direction * c * rng.uniform(0.0, 0.99)
        events = [np.concatenate(([rng.uniform(-1, 1)], rng.uniform(-c, c, 3))) for _ in range(2)]
        matrix, gamma = boost_matrix(velocity, c)
        boosted = []
        for event in events:
            result = API.lorentz_boost(event.tolist(), velocity.tolist(), c)
            expected = matrix @ event
            # Entries of size up to gamma * (c|t| + |x|): relative 1e-12 of that scale.
            scale = gamma * (abs(event[0]) + np.abs(event[1:]).sum() / c)
            np.testing.assert_allclose(result.transformed_event[0], expected[0], rtol=1e-12, atol=1e-12 * scale)
            np.testing.assert_allclose(result.transformed_event[1:], expected[1:], rtol=1e-12,
                                       atol=1e-12 * scale * c)
            assert result.gamma == pytest.approx(gamma, rel=1e-12)
            assert result.invariant_residual <= 1e-12
            boosted.append(result.transformed_event)
            back = API.lorentz_boost(result.transformed_event, (-velocity).tolist(), c)
            np.testing.assert_allclose(back.transformed_event[0], event[0], rtol=1e-12, atol=1e-12 * scale)
            np.testing.assert_allclose(back.transformed_event[1:], event[1:], rtol=1e-12, atol=1e-12 * scale * c)
        interval = API.minkowski_interval2(events[0].tolist(), events[1].tolist(), c)
        scale = gamma**2 * c**2 * (abs(events[0][0] - events[1][0]) + 4) ** 2
        assert API.minkowski_interval2(boosted[0], boosted[1], c) == pytest.approx(interval, abs=1e-12 * scale)


def test_boost_near_c_keeps_the_interval():
    result = API.lorentz_boost_x([2.0, 1.0, 0.5, -0.5], 0.999999, 1.0)
    # gamma ~ 707: 1 - beta^2 loses about six digits to cancellation.
    assert result.gamma == pytest.approx(1.0 / math.sqrt(1.0 - 0.999999**2), rel=1e-9)
    assert 0.0 <= result.invariant_residual <= 1e-8
    t, x, y, z = result.transformed_event
    assert t * t - (x * x + y * y + z * z) == pytest.approx(4.0 - 1.5, rel=1e-8)


def boost_gamma_reference(velocity, c):
    with mpmath.workdps(60):
        v2 = sum(mpmath.mpf(x) ** 2 for x in velocity)
        return 1 / mpmath.sqrt(1 - v2 / mpmath.mpf(c) ** 2)


@pytest.mark.parametrize("velocity, c", [
    ((1e200, 0.0, 0.0), 1e201),  # |v|^2 overflowed: gamma NaN for 1.005
    ((3e-200, 4e-200, 0.0), 1e-199),
    ((1e307, 1e307, 0.0), 1.5e307),
    ((C_SI * (1 - 1e-15), 0.0, 0.0), C_SI),  # 1 - beta^2 by subtraction: 8.5 % off
    ((0.6, 0.8 * (1 - 2**-40), 0.0), 1.0),
    ((1 - 2**-52, 0.0, 0.0), 1.0),
], ids=["1e200", "1e-200", "largest", "si-near-c", "oblique-near-c", "last-double-below-c"])
def test_gamma_at_extreme_scales_and_near_c(velocity, c):
    result = API.lorentz_boost([1.0, 0.0, 0.0, 0.0], list(velocity), c)
    assert result.gamma == pytest.approx(float(boost_gamma_reference(velocity, c)), rel=2e-15, abs=0)
    # The clock at rest at the origin is seen at t' = gamma.
    assert result.transformed_event[0] == pytest.approx(result.gamma, rel=1e-15, abs=0)


def test_radar_interval_of_times_whose_difference_overflows():
    result = API.radar_interval(-1e308, 1e308)
    assert (result.radar_time, result.radar_distance, result.causal) == (0.0, 1e308, True)
    result = API.radar_interval(1e308, 1.5e308, c=2.0)
    assert (result.radar_time, result.radar_distance) == (1.25e308, 5e307)
    result = API.radar_interval(-1.7e308, 1.7e308, c=0.5)
    assert (result.radar_time, result.radar_distance) == (0.0, 1.7e308 * 0.5)


@pytest.mark.parametrize("a, b, c, expected", [
    ((1e200, 1e200, 0, 0), (0, 0, 0, 0), 1.0, 0.0),  # inf - inf gave NaN
    ((1e200, 0, 0, 0), (0, 0, 0, 0), 1.0, math.inf),  # 1e400 is beyond the range
    ((1e-200, 0, 3e-200, 0), (0, 0, 0, 0), 2.0, 0.0),
    ((1e150, 0, 0, 0), (0, 0, 0, 0), 1e-150, 1.0),
    ((1e308, 0, 0, 0), (-1e308, 0, 0, 0), 1e-300, 4e16),
    ((0, 3e-170, 4e-170, 0), (0, 0, 0, 0), 1.0, -2.5e-339),
], ids=["null-1e200", "overflow", "null-1e-200", "c-small", "difference-overflows", "subnormal"])
def test_interval_of_events_far_from_unit_size(a, b, c, expected):
    assert API.minkowski_interval2(a, b, c) == pytest.approx(expected, rel=1e-15, abs=0)


def test_ordinary_intervals_keep_their_plain_bits():
    # Inside the normal range the interval is the plain expression to the bit.
    rng = random.Random(2)
    for _ in range(500):
        a = [rng.uniform(-1e3, 1e3) for _ in range(4)]
        b = [rng.uniform(-1e3, 1e3) for _ in range(4)]
        c = rng.uniform(0.1, 10.0)
        dt, dx, dy, dz = (p - q for p, q in zip(a, b))
        assert API.minkowski_interval2(a, b, c) == (c * c) * (dt * dt) - (dz * dz + (dx * dx + dy * dy))
