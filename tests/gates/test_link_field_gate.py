"""The link-field gate: first failing condition, tolerance edge and its open-gate label."""

from __future__ import annotations

import pytest

from tolvane import _native

Failure = _native.LinkGateFailure
Gate = _native.LinkFieldGateAPI
NAN = float("nan")
INF = float("inf")

CASES = [
    # (rho_star, Gamma_star, r_star, phase_residual, tol or None for the default) -> failure
    ((1, 1, 1, 0, None), Failure.None_),
    ((2.5, 1e-300, 7.0, -3e-7, None), Failure.None_),
    ((1, 1, 1, 1e-6, None), Failure.None_),          # |residual| equal to the default tol passes
    ((1, 1, 1, -1e-6, None), Failure.None_),
    ((1, 1, 1, 2.0, 2.0), Failure.None_),
    ((1, 1, 1, 0, 0.0), Failure.None_),
    ((1, 1, 1, 0, INF), Failure.M),                  # an infinite tol admits every residual: no test
    ((0, -1, -1, NAN, None), Failure.E),             # only the first failure is reported
    ((NAN, 1, 1, 0, None), Failure.E),
    ((-INF, 1, 1, 0, None), Failure.E),
    ((INF, 1, 1, 0, None), Failure.E),              # an infinite scale is no characteristic scale
    ((1, INF, 1, 0, None), Failure.T),
    ((1, 1, INF, 0, None), Failure.N),
    ((1, NAN, 1, 0, None), Failure.T),
    ((1, 0, 0, NAN, None), Failure.T),
    ((1, 1, 0, 0, None), Failure.N),
    ((1, 1, -0.0, 0, None), Failure.N),
    ((1, 1, NAN, INF, -1), Failure.N),
    ((1, 1, 1, -2e-6, None), Failure.M),
    ((1, 1, 1, 1.0000000000000002e-6, None), Failure.M),  # one ulp above the tolerance
    ((1, 1, 1, INF, INF), Failure.M),
    ((1, 1, 1, -INF, INF), Failure.M),
    ((1, 1, 1, NAN, INF), Failure.M),
    ((1, 1, 1, 0, -1), Failure.M),
    ((1, 1, 1, 0, NAN), Failure.M),
]


@pytest.mark.parametrize("args,failure", CASES, ids=[f"{a}->{f.name}" for a, f in CASES])
def test_first_failing_condition_is_named(args, failure):
    rho, gamma, r, phase, tol = args
    kwargs = {} if tol is None else {"tol": tol}
    result = Gate.evaluate(rho_star=rho, Gamma_star=gamma, r_star=r, phase_residual=phase, **kwargs)
    assert (result.failure, result.passed) == (failure, failure == Failure.None_)
    # Inputs come back unchanged (NaN as NaN), and passing never upgrades the label.
    assert [repr(v) for v in (result.rho_star, result.Gamma_star, result.r_star, result.phase_residual)] == [
        repr(float(v)) for v in (rho, gamma, r, phase)]
    assert result.epistemic_status == "OPEN_RESEARCH_GATE" == _native.check_kind_export_string(
        _native.CheckKind.OpenResearchGate)


def test_positional_call_and_default_tolerance():
    assert Gate.evaluate(1, 1, 1, 5e-7).passed
    assert not Gate.evaluate(1, 1, 1, 5e-7, 1e-7).passed
    with pytest.raises(TypeError):
        Gate.evaluate(1, 1, 1)


@pytest.mark.parametrize("failure,name", [
    (Failure.None_, "None"), (Failure.E, "E"), (Failure.T, "T"), (Failure.N, "N"), (Failure.M, "M"),
    (Failure(9), "None"), (Failure(-1), "None"),
], ids=["None_", "E", "T", "N", "M", "9", "-1"])
def test_failure_names(failure, name):
    assert Gate.failure_name(failure) == name


def test_registration_shapes():
    assert [(m.name, int(m)) for m in (Failure.None_, Failure.E, Failure.T, Failure.N, Failure.M)] == [
        ("None_", 0), ("E", 1), ("T", 2), ("N", 3), ("M", 4)]
    assert not hasattr(_native, "None_") and not hasattr(_native, "M")
    result = Gate.evaluate(1, 1, 1, 0)
    with pytest.raises(AttributeError):
        result.passed = False
    for cls in (_native.LinkFieldGateResult, Gate):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        Gate.failure_name(failure=Failure.E)
