"""Fitting objectives of the multisector fitter and the phase invariants."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

V1 = _native.MultisectorFitter
V2 = _native.MultisectorFitterV2
TOO_FEW = 1e300

# |Φ_pc| of three sectors on this grid has 22 minima of distinct depths.
T = np.linspace(0.0, 40.0, 1601)
SECTORS = [2, 3, 5]
THETAS = [0.4, -1.9, 2.6]
ELL, M = 0.35, 40


def plain_objectives(moduli, targets, node_weights, sector_weights, lambda_extra, sigma, lambda_reg, h, penalize_all):
    """The objectives written out from their definitions, on given moduli."""
    minima = [i for i in range(1, len(moduli) - 1) if moduli[i - 1] >= moduli[i] <= moduli[i + 1]]
    if len(minima) < len(targets):
        return None
    deepest = sorted(T[i] for i in sorted(minima, key=lambda i: moduli[i])[: len(targets)])
    weights = [1.0] * len(targets) if node_weights is None else node_weights
    mismatch = 0.0
    for w, found, target in zip(weights, deepest, targets):
        d = found - target
        mismatch += (w * d) * d
    outside = [i for i in minima if not any(T[i] <= h + c and T[i] >= c - h for c in targets)]
    terms = [math.exp(-moduli[i] / sigma) for i in outside]
    extra = sum(terms) if penalize_all else (terms[0] if terms else 0.0)
    reg = 0.0 if sector_weights is None else sum((w - 1.0) ** 2 for w in sector_weights)
    return {"total": (extra * lambda_extra + mismatch) + reg * lambda_reg, "mismatch": mismatch,
            "extra_penalty": extra, "reg_penalty": reg}


def moduli_of(sector_weights):
    return V2.evaluate_multisector_abs(T, SECTORS, THETAS, sector_weights, ELL, M)


@pytest.mark.parametrize(
    "targets, node_weights, sector_weights, penalize_all",
    [
        pytest.param([5.0, 14.0, 21.0], None, None, True, id="plain"),
        pytest.param([5.0, 14.0, 21.0], [2.0, 0.5, 1.0], [0.9, 1.2, 1.0], True, id="weighted"),
        pytest.param([30.0, 3.0], None, [1.0, 1.0, 1.0], False, id="first extra only, unit weights"),
    ],
)
def test_objectives_agree_with_plain_transcription(targets, node_weights, sector_weights, penalize_all):
    moduli = moduli_of(sector_weights)
    expected = plain_objectives(moduli, targets, node_weights, sector_weights, 0.5, 0.05, 0.01, 0.35, penalize_all)
    args = (T, SECTORS, THETAS, sector_weights, ELL, M, 0, 0.0, 0.0, targets, node_weights)
    breakdown = V2.objective_suppressed_breakdown(*args, penalize_all_extra_minima=penalize_all)
    assert list(breakdown) == ["total", "mismatch", "extra_penalty", "reg_penalty"]
    for key, value in expected.items():
        assert breakdown[key] == pytest.approx(value, rel=1e-12, abs=1e-300), key
    assert V2.objective_suppressed(*args, penalize_all_extra_minima=penalize_all) == breakdown["total"]
    assert V2.objective_near_nodes(*args) == pytest.approx(expected["mismatch"], rel=1e-12)
    assert V1.objective_near_nodes(*args) == V2.objective_near_nodes(*args)


def test_suppression_weights_enter_the_total():
    args = (T, SECTORS, THETAS, [0.5, 1.5, 1.0], ELL, M, 0, 0.0, 0.0, [5.0, 14.0])
    b = V2.objective_suppressed_breakdown(*args, None, 2.0, 0.3, 7.0, 0.1, True)
    assert b["reg_penalty"] == 0.5
    assert b["total"] == (b["extra_penalty"] * 2.0 + b["mismatch"]) + 0.5 * 7.0
    assert b["extra_penalty"] == pytest.approx(
        plain_objectives(moduli_of([0.5, 1.5, 1.0]), [5.0, 14.0], None, [0.5, 1.5, 1.0], 2.0, 0.3, 7.0, 0.1,
                         True)["extra_penalty"], rel=1e-12)


def test_targets_pair_in_the_given_order():
    moduli = moduli_of(None)
    found = _native.NodeAnalyzer.strongest_minima_t(T, moduli, 2)
    on_target = V2.objective_near_nodes(T, SECTORS, THETAS, None, ELL, M, target_nodes=found)
    assert on_target == 0.0
    reversed_targets = found[::-1]
    expected = 2 * (found[1] - found[0]) ** 2
    assert V2.objective_near_nodes(T, SECTORS, THETAS, None, ELL, M, target_nodes=reversed_targets) == pytest.approx(
        expected, rel=1e-14)


def test_too_few_minima_report_the_sentinel():
    t = np.linspace(0.0, 0.5, 5)  # a stretch of |Φ_pc| without interior minima
    targets = [0.1, 0.2, 0.3]
    assert V2.objective_near_nodes(t, SECTORS, THETAS, None, ELL, M, target_nodes=targets) == TOO_FEW
    breakdown = V2.objective_suppressed_breakdown(t, SECTORS, THETAS, [2.0, 2.0, 2.0], ELL, M,
                                                  target_nodes=targets)
    assert breakdown == {"total": TOO_FEW, "mismatch": 0.0, "extra_penalty": 0.0, "reg_penalty": 0.0}
    assert V1.objective_near_nodes([0.0, 1.0], SECTORS, THETAS, None, ELL, M, target_nodes=[0.5]) == TOO_FEW


def test_no_targets_penalise_every_minimum():
    moduli = moduli_of(None)
    breakdown = V2.objective_suppressed_breakdown(T, SECTORS, THETAS, None, ELL, M, target_nodes=[])
    expected = plain_objectives(moduli, [], None, None, 0.5, 0.05, 0.01, 0.35, True)
    assert breakdown["mismatch"] == 0.0 and breakdown["reg_penalty"] == 0.0
    assert breakdown["extra_penalty"] == pytest.approx(expected["extra_penalty"], rel=1e-12)
    assert V2.objective_near_nodes(T, SECTORS, THETAS, None, ELL, M, target_nodes=[]) == 0.0


def test_unknown_completion_mode_reaches_the_objectives():
    with pytest.raises(RuntimeError, match="^Unknown completion_mode in multisector completion factor$"):
        V2.objective_suppressed(T, SECTORS, THETAS, None, ELL, M, 3, target_nodes=[1.0])


@pytest.mark.parametrize(
    "thetas, expected",
    [
        pytest.param([1.0, 2.0, -4.0], (-1.0, 6.0, 2 * math.pi - 1.0), id="negative sum"),
        pytest.param([0.5, 0.25, 7.0, 99.0], (0.25, -6.75, 7.75 - 2 * math.pi), id="extra phases ignored"),
        pytest.param([1.0, 2.0], (math.nan,) * 3, id="two phases"),
        pytest.param([], (math.nan,) * 3, id="none"),
    ],
)
def test_phase_invariants(thetas, expected):
    invariants = V2.phase_invariants(thetas)
    assert list(invariants) == ["delta23", "delta35", "theta_sum_mod"]
    np.testing.assert_allclose(list(invariants.values()), expected, rtol=1e-15)


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: V1.objective_near_nodes([1.0], [1, 2], [0.1, 0.2], [1.0], 1.0, 3, 0, 0.0, 0.0, [1.0],
                                                     [1.0, 2.0]),
                     "objective_near_nodes: sector_weights must have same length as sectors",
                     id="V1 sector weights before node weights"),
        pytest.param(lambda: V1.objective_near_nodes([1.0], [1, 2], [0.1, 0.2], None, 1.0, 3, 0, 0.0, 0.0, [1.0],
                                                     [1.0, 2.0]),
                     "objective_near_nodes: node_weights must have same length as target_nodes", id="V1 node weights"),
        pytest.param(lambda: V2.objective_suppressed([1.0], [1, 2], [0.1, 0.2], None, 1.0, 3, 0, 0.0, 0.0, [1.0],
                                                     [1.0, 2.0]),
                     "objective_suppressed: node_weights must match target_nodes", id="V2 node weights"),
        pytest.param(lambda: V2.objective_suppressed_breakdown([1.0], [1, 2], [0.1], None, 1.0, 3, 0, 0.0, 0.0,
                                                               [[1.0]]),
                     "objective_suppressed_breakdown(target_nodes): expected a 1D array", id="1-D before lengths"),
        pytest.param(lambda: V2.objective_suppressed_breakdown([1.0], [1], [0.1], None, 1.0, 3, 0, 0.0, 0.0, [1.0],
                                                               [[1.0]]),
                     "objective_suppressed_breakdown(node_weights): expected a 1D array", id="2-D node weights"),
        pytest.param(lambda: V2.objective_near_nodes([1.0], [1, 2], [0.1], None, 1.0, 3, target_nodes=[1.0]),
                     "objective_near_nodes: thetas must match sectors", id="V2 thetas"),
        pytest.param(lambda: V2.phase_invariants([[1.0, 2.0, 3.0]]), "phase_invariants(thetas): expected a 1D array",
                     id="2-D phases"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message


def test_objective_doc_string_only_on_multisector_fitter():
    assert V1.objective_near_nodes.__doc__.rstrip().endswith(
        "Objective function for fitting multisector phases against near-node targets.")
    assert V2.objective_near_nodes.__doc__.strip().count("\n") == 0
