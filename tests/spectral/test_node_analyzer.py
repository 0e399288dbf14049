"""NodeAnalyzer: local extrema, deepest minima, target windows and the extra-minima penalty."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

NA = _native.NodeAnalyzer
NAN = float("nan")


def plain_minima(y):
    return [i for i in range(1, len(y) - 1) if y[i - 1] >= y[i] <= y[i + 1]]


def plain_near(t, targets, h):
    return any(t <= h + c and t >= c - h for c in targets)


@pytest.mark.parametrize(
    "y, minima, maxima",
    [
        pytest.param([3, 1, 1, 3], [1, 2], [], id="flat bottom"),
        pytest.param([2, 2, 2, 2, 2], [1, 2, 3], [1, 2, 3], id="constant"),
        pytest.param([], [], [], id="empty"),
        pytest.param([1.0], [], [], id="one"),
        pytest.param([2.0, 1.0], [], [], id="two"),
        pytest.param([0, 1, 0, 1, 0], [2], [1, 3], id="zigzag ends excluded"),
        pytest.param([3, NAN, 3, 1, 2], [3], [], id="nan value"),
        pytest.param([3, 1, NAN, 0, 2, 0.5, 1], [5], [4], id="nan neighbour"),
    ],
)
def test_local_extrema(y, minima, maxima):
    assert NA.local_minima_indices(y) == minima
    assert NA.local_maxima_indices(y) == maxima


T = np.arange(9, dtype=float)
Y = np.array([5.0, 2.0, 4.0, 0.5, 3.0, 1.0, 6.0, 1.5, 7.0])  # minima at t = 1, 3, 5, 7


@pytest.mark.parametrize(
    "keep, expected",
    [
        pytest.param(0, [], id="keep none"),
        pytest.param(2, [3.0, 5.0], id="two deepest, ascending in t"),
        pytest.param(3, [3.0, 5.0, 7.0], id="three"),
        pytest.param(10, [1.0, 3.0, 5.0, 7.0], id="more than there are"),
    ],
)
def test_strongest_minima_t(keep, expected):
    assert NA.strongest_minima_t(T, Y, keep) == expected


def test_strongest_minima_values_ascend_and_cut():
    assert NA.strongest_minima_values(Y, 3) == [0.5, 1.0, 1.5]
    assert NA.strongest_minima_values(Y, 0) == []
    assert NA.strongest_minima_values([1.0, 0.0], 3) == []


def test_nan_t_of_a_minimum_sorts_last():
    t = [0.0, NAN, 2.0, 3.0, 4.0]
    assert NA.strongest_minima_t(t, [2.0, 1.0, 2.0, 0.0, 1.0], 2)[0] == 3.0
    assert math.isnan(NA.strongest_minima_t(t, [2.0, 1.0, 2.0, 0.0, 1.0], 2)[1])


@pytest.mark.parametrize(
    "targets, h, outside, expected",
    [
        pytest.param([3.0], 0.5, True, [1.0, 5.0, 7.0], id="outside one window"),
        pytest.param([3.0], 0.5, False, [3.0], id="inside one window"),
        pytest.param([4.0], 1.0, False, [3.0, 5.0], id="edges t = c - h and c + h are near"),
        pytest.param([], 0.5, True, [1.0, 3.0, 5.0, 7.0], id="no targets outside"),
        pytest.param([], 0.5, False, [], id="no targets inside"),
        pytest.param([7.0, 1.0], 0.1, True, [3.0, 5.0], id="unordered targets"),
        pytest.param([3.0], NAN, False, [], id="nan half-width never near"),
    ],
)
def test_neighbourhood_exclusion(targets, h, outside, expected):
    assert NA.strongest_minima_t_with_neighborhood_exclusion(T, Y, targets, h, outside, 10) == expected


def test_neighbourhood_exclusion_keeps_the_deepest_selected():
    assert NA.strongest_minima_t_with_neighborhood_exclusion(T, Y, [3.0], 0.5, True, 2) == [5.0, 7.0]


@pytest.mark.parametrize(
    "targets, h, penalize_all, selected",
    [
        pytest.param([], 0.5, True, [1, 3, 5, 7], id="no targets, all minima"),
        pytest.param([], 0.5, False, [1], id="no targets, first minimum although deeper follow"),
        pytest.param([3.0], 0.5, True, [1, 5, 7], id="outside the window"),
        pytest.param([1.0, 3.0], 0.5, False, [5], id="first outside, not deepest"),
        pytest.param([1.0, 3.0, 5.0, 7.0], 0.2, True, [], id="all near"),
        pytest.param([1.0, 3.0, 5.0, 7.0], 0.2, False, [], id="all near, first only"),
    ],
)
def test_extra_minima_penalty(targets, h, penalize_all, selected):
    sigma = 0.7
    expected = sum(math.exp(-Y[i] / sigma) for i in selected)
    assert NA.extra_minima_penalty(T, Y, targets, h, sigma, penalize_all) == pytest.approx(expected, rel=1e-15)


def test_extra_minima_penalty_of_a_curve_without_minima_is_zero():
    assert NA.extra_minima_penalty([0.0, 1.0, 2.0], [1.0, 2.0, 3.0], [], 0.5, 0.1) == 0.0


@pytest.mark.parametrize("seed", range(6))
def test_window_search_agrees_with_a_scan_over_every_target(seed):
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(-10.0, 10.0, 400))
    y = rng.uniform(0.0, 1.0, 400)
    targets = list(rng.uniform(-11.0, 11.0, 25)) + [2.5, 2.5, NAN, -math.inf]
    rng.shuffle(targets)
    h = float(rng.choice([0.0, 0.05, 0.3, 2.0]))
    minima = plain_minima(y)
    outside = [i for i in minima if not plain_near(t[i], targets, h)]
    assert NA.extra_minima_penalty(t, y, targets, h, 0.2, True) == sum(math.exp(-y[i] / 0.2) for i in outside)
    inside = sorted(t[i] for i in minima if plain_near(t[i], targets, h))
    assert NA.strongest_minima_t_with_neighborhood_exclusion(t, y, targets, h, False, 400) == inside


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: NA.local_minima_indices([[1.0, 2.0]]), "local_minima_indices(y): expected a 1D array",
                     id="2-D curve"),
        pytest.param(lambda: NA.local_maxima_indices(1.0), "local_maxima_indices(y): expected a 1D array",
                     id="scalar curve"),
        pytest.param(lambda: NA.strongest_minima_t([0.0, 1.0], [1.0], 1), "strongest_minima_t: t and y must have same length",
                     id="lengths"),
        pytest.param(lambda: NA.strongest_minima_values([[1.0]], 1), "strongest_minima_values(y): expected a 1D array",
                     id="values 2-D"),
        pytest.param(lambda: NA.strongest_minima_t_with_neighborhood_exclusion([0.0], [1.0], [[0.0]], 0.1, True, 1),
                     "strongest_minima_t_with_neighborhood_exclusion(target_nodes): expected a 1D array",
                     id="2-D targets"),
        pytest.param(lambda: NA.extra_minima_penalty([0.0], [1.0, 2.0], [[0.0]], 0.1, 0.1),
                     "extra_minima_penalty(target_nodes): expected a 1D array", id="1-D checks before lengths"),
        pytest.param(lambda: NA.extra_minima_penalty([0.0], [1.0, 2.0], [0.0], 0.1, 0.1),
                     "extra_minima_penalty: t and y must have same length", id="penalty lengths"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message


def test_extrema_take_their_curve_by_position_only():
    assert NA.local_minima_indices([3.0, 1.0, 2.0]) == [1]
    with pytest.raises(TypeError):
        NA.local_minima_indices(y=[3.0, 1.0, 2.0])
    with pytest.raises(TypeError):
        NA.local_maxima_indices(y=[3.0, 1.0, 2.0])
    with pytest.raises(TypeError):
        NA()
