"""Kinetic three-gate check: flags, finiteness, the collision rate and the verdict texts."""

from __future__ import annotations

import math
import random

import pytest

from tolvane import _native

API = _native.MaxwellKineticAPI
NAN = float("nan")
INF = float("inf")
OK = "three-gate activation ok"
NOT_OK = "three-gate not satisfied"

CASES = [
    # (coupling, drive, gap, t_needed, t_limit) -> (coupling_nonzero, drive_above_gap, lifetime_observable, ok)
    ((1, 2, 2, 1, 1), (True, True, True, True)),        # drive equal to the gap and time equal to the limit pass
    ((-0.5, 3, 2, 0.5, 1), (True, True, True, True)),
    ((0, 2, 2, 1, 1), (False, True, True, False)),
    ((-0.0, 2, 2, 1, 1), (False, True, True, False)),
    ((1, 1.999, 2, 1, 1), (True, False, True, False)),
    ((1, 2, 2, 1.001, 1), (True, True, False, False)),
    ((NAN, 2, 2, 1, 1), (True, True, True, False)),     # NaN counts as non-zero but is not finite
    ((1, 2, 2, 1, INF), (True, True, True, False)),     # observable, yet an infinite limit fails finiteness
    ((1, INF, 2, 1, 1), (True, True, True, False)),
    ((1, 2, -INF, 1, 1), (True, True, True, False)),
    ((1, NAN, 2, 1, 1), (True, False, True, False)),
    ((1, 2, NAN, 1, 1), (True, False, True, False)),
    ((1, 2, 2, NAN, 1), (True, True, False, False)),
    ((1, 2, 2, 1, NAN), (True, True, False, False)),
]


@pytest.mark.parametrize("gates,flags", CASES, ids=[str(g) for g, _ in CASES])
def test_three_gates(gates, flags):
    result = API.evaluate(*gates, 2, 3, 4)
    assert (result.coupling_nonzero, result.drive_above_gap, result.lifetime_observable,
            result.three_gate_ok) == flags
    assert API.three_gate_condition(*gates) is flags[3]
    assert result.message == (OK if flags[3] else NOT_OK)


def test_listed_case():
    result = API.evaluate(1, 2, 2, 1, 1, 2, 3, 4)
    assert (result.three_gate_ok, result.tau_inv, result.message) == (True, 24.0, OK)


@pytest.mark.parametrize("factors", [(INF, 1, 1), (1, -INF, 1), (1, 1, NAN), (0, INF, 1)],
                         ids=["inf-x", "neg-inf-y", "nan-z", "zero-times-inf"])
def test_non_finite_factor_gives_nan(factors):
    assert math.isnan(API.collision_rate_inv(*factors))
    assert math.isnan(API.evaluate(1, 2, 2, 1, 1, *factors).tau_inv)


def test_collision_rate_is_the_left_to_right_product():
    rng = random.Random(55)
    for _ in range(200):
        x, y, z = (rng.uniform(-1e3, 1e3) * 10.0 ** rng.randint(-100, 100) for _ in range(3))
        assert API.collision_rate_inv(x, y, z) == (x * y) * z
    # x y overflows in the first step while x y z is an ordinary double: the exponents are kept apart.
    assert API.collision_rate_inv(1e200, 1e200, 1e-200) == (1e200 * 1e-200) * 1e200
    assert API.collision_rate_inv(1e200, 1e200, 1e200) == INF


def test_registration_shapes():
    result = API.evaluate(1, 2, 2, 1, 1, 2, 3, 4)
    with pytest.raises(AttributeError):
        result.message = ""
    for cls in (_native.MaxwellKineticResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.collision_rate_inv(x=1, y=2, z=3)
