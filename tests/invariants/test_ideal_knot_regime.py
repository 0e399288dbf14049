"""Ideal-knot regime: slender against compact, and the Moffatt–Ricca helicity."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

API = _native.IdealKnotRegimeAPI
Regime = _native.KnotRegime
NAN = float("nan")
INF = float("inf")
COMPACT_MESSAGE = "compact ideal state: LIA/KAM excluded"
OTHER_MESSAGE = "regime diagnostic complete"


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


@pytest.mark.parametrize(
    "a_core, kappa_max, d_sep, eps_kappa, eps_sep, regime",
    [
        (0.1, 1.0, 1.0, 0.1, 0.1, Regime.Slender),
        (0.3, 1.0, 1.0, 0.3, 0.3, Regime.Compact),  # the threshold itself is compact
        (0.3, 1.0, 2.0, 0.3, 0.15, Regime.Compact),
        (0.15, 1.0, 0.5, 0.15, 0.3, Regime.Compact),
        (0.1, 2.9, 1.0, 0.1 * 2.9, 0.1, Regime.Slender),
        (0.1, 3.0, 1.0, 0.1 * 3.0, 0.1, Regime.Compact),  # 0.30000000000000004: curvature alone decides
        (0.1, 1.0, 0.25, 0.1, 0.4, Regime.Compact),  # separation alone decides
        (0.1, 0.0, 1.0, 0.0, 0.1, Regime.Slender),  # a straight core is allowed
        (0.0, 1.0, 1.0, NAN, NAN, Regime.Indeterminate),
        (-0.1, 1.0, 1.0, NAN, NAN, Regime.Indeterminate),
        (0.1, -1.0, 1.0, NAN, 0.1, Regime.Indeterminate),
        (2.0, 5.0, 0.0, 10.0, NAN, Regime.Indeterminate),  # large curvature ratio, but no separation
        (NAN, 1.0, 1.0, NAN, NAN, Regime.Indeterminate),
        (0.1, INF, 1.0, INF, 0.1, Regime.Indeterminate),
    ],
    ids=["slender", "at-threshold", "curvature-at-threshold", "separation-at-threshold", "below-threshold", "curvature-compact", "separation-compact", "straight",
         "core-zero", "core-negative", "kappa-negative", "separation-zero", "core-nan", "kappa-infinite"],
)
def test_evaluate(a_core, kappa_max, d_sep, eps_kappa, eps_sep, regime):
    result = API.evaluate(a_core, kappa_max, d_sep, 1.0, 0.5, 0.25, kkt_residual=3e-7)
    assert same(result.epsilon_kappa, eps_kappa) and same(result.epsilon_sep, eps_sep)
    assert same(API.epsilon_kappa(a_core, kappa_max), eps_kappa)
    assert same(API.epsilon_sep(a_core, d_sep), eps_sep)
    assert result.regime == regime
    assert result.lia_kam_excluded == (regime == Regime.Compact)
    assert result.message == (COMPACT_MESSAGE if regime == Regime.Compact else OTHER_MESSAGE)
    assert result.kkt_residual == 3e-7
    assert result.helicity_moffatt_ricca == 0.75


@pytest.mark.parametrize(
    "eps_kappa, eps_sep, kwargs, regime",
    [
        (0.5, 0.1, {"order_one": 1.0}, Regime.Slender),
        (0.5, 0.1, {}, Regime.Compact),
        (0.1, 0.5, {}, Regime.Compact),
        (0.29, 0.29, {}, Regime.Slender),
        (0.1, 0.1, {"order_one": NAN}, Regime.Indeterminate),
        (INF, 0.1, {}, Regime.Indeterminate),
        (0.1, NAN, {}, Regime.Indeterminate),
        # An infinite threshold would make every knot compact (-inf) or slender (+inf).
        (0.1, 0.1, {"order_one": -INF}, Regime.Indeterminate),
        (0.1, 0.1, {"order_one": INF}, Regime.Indeterminate),
    ],
    ids=["raised-threshold", "default-threshold", "separation", "both-below", "nan-threshold", "infinite",
         "nan", "threshold-minus-inf", "threshold-inf"],
)
def test_classify_regime(eps_kappa, eps_sep, kwargs, regime):
    assert API.classify_regime(eps_kappa, eps_sep, **kwargs) == regime


@pytest.mark.parametrize(
    "gamma, writhe, twist, helicity",
    [
        (2.0, 1.5, 0.5, 8.0),
        (-2.0, 1.5, 0.5, 8.0),  # Γ enters squared
        (3.0, 3.41, -3.41, 0.0),
        (0.5, -2.0, 0.0, -0.5),
        (2.0, 1.5, INF, NAN),
        (NAN, 1.0, 1.0, NAN),
        (2.0, -INF, 0.0, NAN),
    ],
    ids=["example", "negative-circulation", "cancelling", "negative", "twist-infinite", "gamma-nan",
         "writhe-infinite"],
)
def test_moffatt_ricca_helicity(gamma, writhe, twist, helicity):
    assert same(API.moffatt_ricca_helicity(gamma, writhe, twist), helicity)
    assert same(API.evaluate(0.1, 1.0, 1.0, gamma, writhe, twist).helicity_moffatt_ricca, helicity)


@pytest.mark.parametrize("value, name", [(0, "compact"), (1, "slender"), (2, "indeterminate"), (3, "indeterminate"),
                                         (-1, "indeterminate")])
def test_regime_name(value, name):
    assert API.regime_name(Regime(value)) == name


def test_python_surface():
    assert [(name, int(value)) for name, value in Regime.__members__.items()] == [
        ("Compact", 0), ("Slender", 1), ("Indeterminate", 2)]
    assert not any(hasattr(_native, name) for name in ("Compact", "Slender"))
    assert API.evaluate(0.1, 1.0, 1.0, 2.0, 1.5, 0.5).kkt_residual == 0.0
    assert API.evaluate(a_core=0.1, kappa_max=1.0, d_sep=1.0, gamma=2.0, writhe=1.5, twist=0.5).regime == Regime.Slender
    for call in (lambda: API.epsilon_kappa(a_core=0.1, kappa_max=1.0),
                 lambda: API.epsilon_sep(a_core=0.1, d_sep=1.0),
                 lambda: API.moffatt_ricca_helicity(gamma=1.0, writhe=0.0, twist=0.0),
                 lambda: API.regime_name(regime=Regime.Compact)):
        with pytest.raises(TypeError):
            call()
    result = API.evaluate(0.1, 1.0, 1.0, 2.0, 1.5, 0.5)
    with pytest.raises(AttributeError):
        result.regime = Regime.Compact
    for cls in (_native.IdealKnotRegimeResult, API):
        with pytest.raises(TypeError):
            cls()
