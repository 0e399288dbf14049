"""Worldsheet guards: degree, charge and circulation, the two identification claims and the ladder names."""

from __future__ import annotations

import pytest

from tolvane import _native

API = _native.WorldsheetGuardsAPI
NAN = float("nan")
INF = float("inf")
PASSED = "worldsheet guards passed"
FAILED = "worldsheet guard failure"

CASES = [
    # (form_degree_H, q_B, gamma_0, claimed_b, claimed_v) -> four flags
    ((3, 1.0, 2.0, False, False), (True, True, True, True)),
    ((2, 1.0, 2.0, False, False), (False, True, True, True)),
    ((1, 1.0, 2.0, False, False), (True, True, True, True)),
    ((3, 1.0, 1.0, False, False), (True, False, True, True)),
    ((3, 0.0, -0.0, False, False), (True, False, True, True)),
    ((3, 1.0, 1.0000000000000002, False, False), (True, True, True, True)),  # no tolerance: one ulp differs
    ((3, NAN, 1.0, False, False), (True, True, True, True)),   # a non-finite charge counts as different
    ((3, INF, INF, False, False), (True, True, True, True)),
    ((3, 1.0, 2.0, True, False), (True, True, False, True)),
    ((3, 1.0, 2.0, False, True), (True, True, True, False)),
]


@pytest.mark.parametrize("args,flags", CASES, ids=[str(a) for a, _ in CASES])
def test_evaluate(args, flags):
    names = ("form_degree_H", "q_B", "gamma_0", "claimed_b_is_a_em", "claimed_v_is_a_eff")
    result = API.evaluate(**dict(zip(names, args)))
    assert (result.form_degree_ok, result.charge_not_gamma0, result.b_not_a_em, result.material_v_not_a_eff) == flags
    assert result.passed is all(flags)
    assert result.message == (PASSED if all(flags) else FAILED)


@pytest.mark.parametrize("args,expected", [((2,), True), ((3,), False), ((3, 3), True), ((2, 3), False)],
                         ids=["2", "3", "3-of-3", "2-of-3"])
def test_two_form_degree_guard(args, expected):
    assert API.two_form_degree_guard(*args) is expected
    # The same question under keywords; the evaluate flag asks the opposite one with the default dimension.
    assert API.two_form_degree_guard(form_degree_H=args[0], sphere_dimension=args[1] if len(args) > 1 else 2) is \
        expected
    if len(args) == 1:
        assert API.evaluate(args[0], 1.0, 2.0, False, False).form_degree_ok is not expected


@pytest.mark.parametrize("args,differ", [
    ((1, 1), False), ((1, 1.5), True), ((1, 1.5, 1), False), ((1, 1.5, 0.5), False), ((1, 1.5, 0.4), True),
    ((NAN, 1), True), ((1, -INF, INF), True), ((1, 2, NAN), False),
], ids=["equal", "apart", "within", "at-tol", "beyond", "nan", "inf", "nan-tol"])
def test_charge_differs_from_circulation(args, differ):
    names = ("q_B", "gamma_0", "abs_tol")
    assert API.charge_differs_from_circulation(**dict(zip(names, args))) is differ


def test_claim_guards():
    assert API.b_field_not_identified_with_a_em(True) is False and API.b_field_not_identified_with_a_em(False) is True
    assert API.material_velocity_not_a_eff(True) is False and API.material_velocity_not_a_eff(False) is True


@pytest.mark.parametrize("stage,name", [
    (0, "mode_census"), (1, "closure"), (2, "jacobi"), (3, "representations"), (4, "anomalies"), (5, "running"),
    (6, "oos_phenomenology"), (7, "unknown"), (-1, "unknown"), (2**31 - 1, "unknown"), (-(2**31), "unknown"),
])
def test_ladder_stage_names(stage, name):
    assert API.ladder_stage_name(stage) == name


def test_registration_shapes():
    result = API.evaluate(3, 1.0, 2.0, False, False)
    with pytest.raises(AttributeError):
        result.passed = False
    for cls in (_native.WorldsheetGuardResult, API):
        with pytest.raises(TypeError):
            cls()
    for call in (lambda: API.ladder_stage_name(stage=1), lambda: API.material_velocity_not_a_eff(claimed=True)):
        with pytest.raises(TypeError):
            call()
