"""The Biot–Savart gate and the status enumeration, from Python."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

INV_FOUR_PI = 0.07957747154594767
NAN = float("nan")
INF = float("inf")
Status = _native.CertificateStatus


def evaluate(observable=INV_FOUR_PI, estimated_limit=0.0, boundary_margin=1.0, min_boundary_margin=0.0,
             sample_count=1, regularization_id="core", **kwargs):
    return _native.BiotSavartGateAPI.evaluate(
        observable=observable, estimated_limit=estimated_limit, boundary_margin=boundary_margin,
        min_boundary_margin=min_boundary_margin, sample_count=sample_count, regularization_id=regularization_id,
        **kwargs)


def test_status_enumeration():
    assert [(m.name, int(m)) for m in (Status.Pass, Status.Fail, Status.Indeterminate, Status.NotEvaluated)] == [
        ("Pass", 0), ("Fail", 1), ("Indeterminate", 2), ("NotEvaluated", 3)]
    assert not hasattr(_native, "Pass") and not hasattr(_native, "Indeterminate")


def test_result_fields_are_read_only_and_ordered():
    result = evaluate(observable=0.08, estimated_limit=0.5, boundary_margin=2.0, sample_count=7,
                      regularization_id="tube")
    assert (result.status, result.observable, result.estimated_limit, result.boundary_margin,
            result.sample_count, result.regularization_id) == (Status.Fail, 0.08, INV_FOUR_PI, 2.0, 7, "tube")
    with pytest.raises(AttributeError):
        result.status = Status.Pass
    with pytest.raises(TypeError):
        _native.BiotSavartGateResult()


def test_four_pi_identity_passes():
    result = evaluate()
    assert result.status == Status.Pass
    assert result.estimated_limit == INV_FOUR_PI
    assert result.relative_residual == pytest.approx(0.0, abs=1e-15)


@pytest.mark.parametrize(
    "changes",
    [
        pytest.param({"sample_count": 0}, id="no-samples"),
        pytest.param({"regularization_id": ""}, id="empty-id"),
        pytest.param({"observable": NAN}, id="observable-nan"),
        pytest.param({"observable": INF}, id="observable-inf"),
        pytest.param({"boundary_margin": NAN}, id="margin-nan"),
        pytest.param({"boundary_margin": -INF}, id="margin-inf"),
        pytest.param({"min_boundary_margin": -1e-300}, id="min-margin-negative"),
        pytest.param({"min_boundary_margin": NAN}, id="min-margin-nan"),
        pytest.param({"residual_tol": -1.0}, id="tol-negative"),
        pytest.param({"residual_tol": NAN}, id="tol-nan"),
        pytest.param({"residual_tol": INF}, id="tol-inf"),  # would pass every residual
        pytest.param({"use_four_pi_identity": False, "estimated_limit": NAN}, id="plain-limit-nan"),
        pytest.param({"use_four_pi_identity": False, "estimated_limit": INF}, id="plain-limit-inf"),
    ],
)
def test_unusable_inputs_are_indeterminate(changes):
    result = evaluate(**changes)
    assert result.status == Status.Indeterminate
    assert result.relative_residual == 0.0


def test_four_pi_mode_ignores_a_non_finite_limit():
    result = evaluate(estimated_limit=NAN)
    assert result.status == Status.Pass and result.estimated_limit == INV_FOUR_PI


def test_margin_below_minimum_fails_even_with_zero_residual():
    result = evaluate(observable=0.5, estimated_limit=0.5, boundary_margin=0.1, min_boundary_margin=0.2,
                      use_four_pi_identity=False)
    assert result.relative_residual == 0.0 and result.status == Status.Fail


@pytest.mark.parametrize(
    "observable, limit, tol, status, residual",
    [
        pytest.param(1.1, 1.0, 0.2, Status.Pass, 0.1, id="within-tol"),
        pytest.param(1.5, 1.0, 0.2, Status.Fail, 0.5, id="outside-tol"),
        pytest.param(1.25, 1.0, 0.25, Status.Pass, 0.25, id="residual-equal-to-tol"),
        pytest.param(-3.0, -2.0, 1e-3, Status.Fail, 0.5, id="negative-limit"),
        pytest.param(1e-34, 0.0, 1e-3, Status.Pass, 1e-4, id="zero-limit-tiny-observable"),
        pytest.param(1e-20, 0.0, 1e-3, Status.Fail, 1e10, id="zero-limit"),
    ],
)
def test_plain_mode_residual(observable, limit, tol, status, residual):
    result = evaluate(observable=observable, estimated_limit=limit, residual_tol=tol, use_four_pi_identity=False)
    assert result.status == status
    assert result.estimated_limit == limit
    assert result.relative_residual == pytest.approx(residual, rel=1e-12)


def test_four_pi_mode_residual():
    result = evaluate(observable=2 * INV_FOUR_PI, residual_tol=0.5)
    assert result.relative_residual == pytest.approx(1.0, rel=1e-15)
    assert result.status == Status.Fail
    assert math.isclose(evaluate(observable=INV_FOUR_PI * 1.0005).relative_residual, 5e-4, rel_tol=1e-9)
