"""Filament systems from Python: the filament and options dictionaries, the
velocity solver's rules, and the physics of rings under the solver and RK4."""

from __future__ import annotations

import copy
import math
import os
import subprocess
import time

import mpmath
import numpy as np
import pytest
from scipy.special import zeta as scipy_zeta

from tolvane import _native

FOUR_PI = 12.566370614359172
POINTS_MESSAGE = "Expected (N,3) array"


def ring(n: int, radius: float = 1.0, z: float = 0.0, axis=(0.0, 0.0, 1.0), centre=(0.0, 0.0, 0.0)) -> np.ndarray:
    """Regular n-gon on a circle about `axis` through `centre` (counter-clockwise seen from the axis tip)."""
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    e1 = np.cross(axis, [1.0, 0.0, 0.0] if abs(axis[0]) < 0.9 else [0.0, 1.0, 0.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(axis, e1)
    s = 2.0 * np.pi * np.arange(n) / n
    return np.asarray(centre) + z * axis + radius * (np.outer(np.cos(s), e1) + np.outer(np.sin(s), e2))


def wobbly(n: int, seed: int, z: float = 0.0) -> np.ndarray:
    return ring(n, 1.0, z) + np.random.default_rng(seed).uniform(-0.05, 0.05, size=(n, 3))


def numpy_velocity(filaments, options):
    """The solver's formula written independently in NumPy, node by node."""
    rho = max(1e-30, options.get("core_radius", 0.01)) * math.exp(options.get("core_delta", 0.0))
    lia_c = options.get("lia_constant", 0.25)
    a2 = options.get("a_sim", 0.0) ** 2
    out = []
    for j, fj in enumerate(filaments):
        p = np.asarray(fj["points"], float)
        n = len(p)
        v = np.zeros((n, 3))
        if fj.get("ghost", False):
            out.append(v)
            continue
        seg = np.roll(p, -1, axis=0) - p
        t_in, t_out = np.roll(seg, 1, axis=0), seg
        l_in = np.maximum(1e-30, np.linalg.norm(t_in, axis=1))
        l_out = np.maximum(1e-30, np.linalg.norm(t_out, axis=1))
        factor = fj.get("circulation", 1.0) / FOUR_PI * 2 * (np.log(2 * np.sqrt(l_in * l_out) / rho) + lia_c)
        v += (factor / (l_in * l_out * (l_in + l_out)))[:, None] * np.cross(t_in, t_out)
        for c, fc in enumerate(filaments):
            if fc.get("ghost", False) or not fc.get("source", True) or options.get("lia_only", False):
                continue
            q = np.asarray(fc["points"], float)
            s = np.roll(q, -1, axis=0) - q
            mid = (q + np.roll(q, -1, axis=0)) * 0.5
            r = p[:, None, :] - mid[None, :, :]
            dist2 = np.sum(r * r, axis=2) + (0.0 if c == j else a2)
            term = fc.get("circulation", 1.0) / FOUR_PI * np.cross(s[None, :, :], r) / (dist2 * np.sqrt(dist2))[..., None]
            if c == j:
                k = np.arange(n)
                term[k, k] = 0.0
                term[k, (k - 1) % n] = 0.0
            v += term.sum(axis=1)
        out.append(v)
    return out


def mean_radius(points: np.ndarray) -> float:
    return float(np.hypot(points[:, 0], points[:, 1]).mean())


# ---- reading the filament and options dictionaries ---------------------------


def test_a_dictionary_with_only_points_takes_the_defaults():
    points = ring(8)
    (filament,) = _native.rk4_step([{"points": points}], 0.1)["filaments"]
    assert list(filament) == ["id", "carrier", "points", "circulation", "ghost", "source"]
    assert (filament["id"], filament["carrier"], filament["circulation"], filament["ghost"], filament["source"]) == (
        "",
        "A",
        1.0,
        False,
        True,
    )
    assert not np.array_equal(filament["points"], points)  # dynamic: it moved


@pytest.mark.parametrize(
    "key, value, read_as",
    [
        ("ghost", None, False),
        ("ghost", 1, True),
        ("source", 0, False),
        ("source", 2.5, True),
        ("circulation", 2, 2.0),
        ("circulation", np.float32(0.5), 0.5),
        ("id", b"ring-7", "ring-7"),
        ("carrier", "B\u00e9", "B\u00e9"),
    ],
    ids=["ghost-None", "ghost-1", "source-0", "source-2.5", "circulation-int", "circulation-float32", "id-bytes", "carrier-utf8"],
)
def test_values_convert_by_the_binding_rules(key, value, read_as):
    (filament,) = _native.rk4_step([{"points": ring(6), key: value}], 0.0)["filaments"]
    assert filament[key] == read_as and type(filament[key]) is type(read_as)


def test_a_list_of_key_value_pairs_reads_like_the_dictionary():
    as_dict = {"id": "x", "points": ring(9), "circulation": -1.5, "source": False}
    as_pairs = list(as_dict.items())
    a = _native.rk4_step([as_dict], 0.05)["filaments"][0]
    b = _native.rk4_step([as_pairs], 0.05)["filaments"][0]
    assert a.keys() == b.keys()
    for key in a:
        np.testing.assert_array_equal(a[key], b[key])


def test_unknown_keys_are_ignored_and_every_filament_is_dynamic():
    points = ring(8)
    (filament,) = _native.rk4_step([{"points": points, "dynamic": False, "colour": "red"}], 0.1)["filaments"]
    assert not np.array_equal(filament["points"], points)


@pytest.mark.parametrize(
    "filaments, error, message",
    [
        (({"points": ring(4)},), TypeError, None),
        ([{"id": "no points"}], KeyError, "points"),
        ([5], TypeError, None),
        ([["not", "pairs!"]], ValueError, None),
        ([{"points": ring(4), "id": 5}], RuntimeError, None),
        ([{"points": ring(4), "circulation": "strong"}], RuntimeError, None),
        ([{"points": ring(4), "ghost": "yes"}], RuntimeError, None),
        ([{"points": np.zeros((4, 2))}], ValueError, f'{POINTS_MESSAGE}: filaments[0]["points"] has shape (4, 2)'),
        ([{"points": list(range(12))}], ValueError, f'{POINTS_MESSAGE}: filaments[0]["points"] has shape (12,)'),
        ([{"points": []}], ValueError, f'{POINTS_MESSAGE}: filaments[0]["points"] has shape (0,)'),
        ([{"points": ring(4)}, {"points": np.zeros((2, 4, 3))}], ValueError,
         f'{POINTS_MESSAGE}: filaments[1]["points"] has shape (2, 4, 3)'),
        ([{"points": [[0, 0, 0], [1, 0]]}], TypeError,
         '{}(): filaments[0]["points"]: expected an (N, 3) array of real numbers, got rows of different lengths'),
    ],
    ids=[
        "tuple",
        "no-points",
        "element-not-a-mapping",
        "element-bad-pairs",
        "id-int",
        "circulation-str",
        "ghost-str",
        "points-Nx2",
        "points-flat",
        "points-empty-list",
        "points-3d",
        "points-ragged",
    ],
)
@pytest.mark.parametrize("call", ["compute_filament_velocity", "rk4_step", "estimate_cfl_dt"])
def test_bad_filaments_raise(call, filaments, error, message):
    args = (filaments, 0.1) if call == "rk4_step" else (filaments,)
    with pytest.raises(error) as raised:
        getattr(_native, call)(*args)
    if message is not None and message.startswith(POINTS_MESSAGE):
        assert str(raised.value) == message
    elif message is not None and message.startswith("{}"):
        assert str(raised.value) == message.format(call)
    elif message is not None:
        assert raised.value.args == (message,)


BARE_POINTS_MESSAGE = (
    'filaments: each filament is a dict such as {"points": points}, points an (N, 3) array (optional keys '
    '"circulation", "id", "carrier", "ghost", "source"), not a bare array of points'
)


@pytest.mark.parametrize(
    "filaments",
    [[ring(8)], [ring(8).tolist()], [{"points": ring(8)}, ring(8)], [np.zeros((4, 2))]],
    ids=["array", "nested-lists", "second-filament", "array-of-pairs"],
)
@pytest.mark.parametrize(
    "call", ["compute_filament_velocity", "compute_regularized_mutual_velocity", "rk4_step", "estimate_cfl_dt"]
)
def test_bare_points_raise_a_type_error_that_says_what_to_pass(call, filaments):
    # Passed to dict(...) these gave "dictionary update sequence element #0 has length 3; 2 is required"
    # (or, for a two-column array, a KeyError for "points").
    args = (filaments, 0.1) if call == "rk4_step" else (filaments,)
    with pytest.raises(TypeError) as raised:
        getattr(_native, call)(*args)
    assert raised.value.args == (BARE_POINTS_MESSAGE,)


@pytest.mark.parametrize(
    "options, error",
    [([("a_sim", 0.1)], TypeError), ({"a_sim": "wide"}, RuntimeError), ({"lia_only": "no"}, RuntimeError)],
    ids=["pairs-not-a-dict", "a_sim-str", "lia_only-str"],
)
def test_bad_options_raise(options, error):
    with pytest.raises(error):
        _native.compute_filament_velocity([{"points": ring(4)}], options)


def test_errors_are_reported_in_reading_order():
    bad_filaments, bad_options = [{"id": "no points"}], {"a_sim": "wide"}
    for call in (_native.compute_filament_velocity, _native.estimate_cfl_dt):
        with pytest.raises(KeyError):
            call(bad_filaments, bad_options)
    with pytest.raises(KeyError):
        _native.rk4_step(bad_filaments, 0.1, bad_options)
    # The mutual velocity reads its options first.
    with pytest.raises(RuntimeError):
        _native.compute_regularized_mutual_velocity(bad_filaments, bad_options)


def test_empty_inputs():
    assert _native.compute_filament_velocity([]) == {"velocity": [], "maximum_speed": 0.0}
    assert _native.compute_regularized_mutual_velocity([]) == {"velocity": [], "maximum_speed": 0.0}
    assert _native.rk4_step([], 0.1) == {"filaments": [], "maximum_stage_speed": 0.0}
    assert _native.estimate_cfl_dt([]) == 1e-6
    empty = _native.compute_filament_velocity([{"points": np.zeros((0, 3))}, {"points": ring(4)}])
    assert [v.shape for v in empty["velocity"]] == [(0, 3), (4, 3)]


def test_result_dictionaries_have_their_keys_in_order():
    filaments = [{"points": ring(8)}, {"points": ring(5, z=1.0)}]
    velocity = _native.compute_filament_velocity(filaments)
    assert list(velocity) == ["velocity", "maximum_speed"]
    assert [v.shape for v in velocity["velocity"]] == [(8, 3), (5, 3)]
    assert all(v.dtype == np.float64 and v.flags.c_contiguous for v in velocity["velocity"])
    assert list(_native.rk4_step(filaments, 0.1)) == ["filaments", "maximum_stage_speed"]
    assert isinstance(_native.estimate_cfl_dt(filaments), float)


def test_inputs_are_left_as_they_were():
    filaments = [{"id": "a", "points": ring(6), "source": False}, [("points", ring(5, z=0.5).tolist())]]
    options = {"lia_only": True, "a_sim": 0.1}
    kept_filaments, kept_options = copy.deepcopy(filaments), copy.deepcopy(options)
    _native.compute_filament_velocity(filaments, options)
    _native.compute_regularized_mutual_velocity(filaments, options)
    _native.rk4_step(filaments, 0.1, options)
    _native.estimate_cfl_dt(filaments, options, 0.3)
    assert options == kept_options
    np.testing.assert_array_equal(filaments[0]["points"], kept_filaments[0]["points"])
    assert filaments[0].keys() == kept_filaments[0].keys() and filaments[1] == kept_filaments[1]


def test_mutual_velocity_ignores_lia_only():
    filaments = [{"points": wobbly(12, 1)}, {"points": wobbly(9, 2, z=0.6), "circulation": -0.5}]
    mutual = _native.compute_regularized_mutual_velocity(filaments, {"lia_only": True, "a_sim": 0.05})
    full = _native.compute_filament_velocity(filaments, {"lia_only": False, "a_sim": 0.05})
    lia = _native.compute_filament_velocity(filaments, {"lia_only": True, "a_sim": 0.05})
    assert mutual["maximum_speed"] == full["maximum_speed"] != lia["maximum_speed"]
    for a, b in zip(mutual["velocity"], full["velocity"]):
        np.testing.assert_array_equal(a, b)


def test_default_options_are_the_documented_values():
    filaments = [{"points": wobbly(10, 3)}]
    documented = {"lia_only": False, "a_sim": 0.0, "core_delta": 0.0, "lia_constant": 0.25, "core_radius": 0.01}
    np.testing.assert_array_equal(
        _native.compute_filament_velocity(filaments)["velocity"][0],
        _native.compute_filament_velocity(filaments, documented)["velocity"][0],
    )
    assert _native.estimate_cfl_dt(filaments) == _native.estimate_cfl_dt(filaments, {}, 0.5)


def test_returned_filaments_feed_back_and_keep_source_false():
    filaments = [{"id": "a", "points": ring(16), "source": False}, {"id": "b", "points": ring(16, 0.8, 0.4)}]
    once = _native.rk4_step(filaments, 0.02)["filaments"]
    assert [f["source"] for f in once] == [False, True]
    twice = _native.rk4_step(once, 0.02)["filaments"]
    # Stepping the same state from the original dictionaries gives the same bits.
    again = _native.rk4_step([{**f, "points": f["points"]} for f in once], 0.02)["filaments"]
    for a, b in zip(twice, again):
        np.testing.assert_array_equal(a["points"], b["points"])
    # Turning "a" into a source changes how "a" moves: the flag was carried.
    as_source = _native.rk4_step([{**once[0], "source": True}, once[1]], 0.02)["filaments"]
    assert not np.array_equal(as_source[0]["points"], twice[0]["points"])


def test_text_that_is_not_utf8_fails_when_written_back():
    with pytest.raises(RuntimeError, match='"id"'):
        _native.rk4_step([{"points": ring(4), "id": b"\xff\xfe"}], 0.1)
    # Only writing the result decodes the text: the velocity never reads it.
    _native.compute_filament_velocity([{"points": ring(4), "id": b"\xff\xfe"}])


# ---- the solver's rules -------------------------------------------------------


@pytest.mark.parametrize(
    "options",
    [{}, {"a_sim": 0.07, "core_delta": 0.3, "lia_constant": 0.1, "core_radius": 0.02}, {"lia_only": True}],
    ids=["defaults", "regularised", "lia-only"],
)
def test_velocity_matches_the_formula_in_numpy(options):
    filaments = [
        {"points": wobbly(23, 4), "circulation": 1.3},
        {"points": wobbly(11, 5, z=0.4), "circulation": -0.7},
        {"points": wobbly(7, 6, z=-0.5), "circulation": 2.0, "source": False},
        {"points": wobbly(5, 7, z=0.2), "ghost": True},
    ]
    result = _native.compute_filament_velocity(filaments, options)
    expected = numpy_velocity(filaments, options)
    # Sums of ~40 terms of size up to ~10: a few units of 1e-15.
    for got, want in zip(result["velocity"], expected):
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)
    speeds = [np.linalg.norm(v, axis=1).max() for v in expected[:3]]
    assert result["maximum_speed"] == pytest.approx(max(speeds), rel=1e-13)


def test_ghosts_hold_zeros_induce_nothing_and_stay_out_of_the_maximum():
    body = {"points": ring(16)}
    ghost = {"points": ring(12, 0.5, 0.2), "circulation": 100.0, "ghost": True}
    with_ghost = _native.compute_filament_velocity([body, ghost])
    alone = _native.compute_filament_velocity([body])
    np.testing.assert_array_equal(with_ghost["velocity"][0], alone["velocity"][0])
    np.testing.assert_array_equal(with_ghost["velocity"][1], np.zeros((12, 3)))
    assert with_ghost["maximum_speed"] == alone["maximum_speed"]
    only_ghosts = _native.compute_filament_velocity([ghost, ghost])
    assert only_ghosts["maximum_speed"] == 0.0


def test_a_non_source_receives_but_does_not_induce():
    a, b = {"points": ring(16)}, {"points": ring(12, 0.6, 0.3), "circulation": 2.0}
    silent_b = {**b, "source": False}
    both = _native.compute_filament_velocity([a, b])
    silent = _native.compute_filament_velocity([a, silent_b])
    lonely_a = _native.compute_filament_velocity([a])["velocity"][0]
    np.testing.assert_array_equal(silent["velocity"][0], lonely_a)
    assert not np.array_equal(both["velocity"][0], lonely_a)
    # b still feels a; without its own segments it lacks its self-induction.
    assert not np.array_equal(silent["velocity"][1], both["velocity"][1])
    assert np.all(np.isfinite(silent["velocity"][1])) and np.any(silent["velocity"][1] != 0.0)


@pytest.mark.parametrize(
    "points",
    [[[0.3, 0.1, 0.2]], [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]],
    ids=["one-point", "two-points"],
)
def test_one_and_two_point_filaments_have_no_lia_term(points):
    lia = _native.compute_filament_velocity([{"points": points}], {"lia_only": True})
    np.testing.assert_array_equal(lia["velocity"][0], np.zeros((len(points), 3)))
    # They do receive the field of another filament.
    with_ring = _native.compute_filament_velocity([{"points": points}, {"points": ring(16, 2.0)}])
    assert np.all(np.abs(with_ring["velocity"][0][:, 2]) > 0.01)


def test_a_core_radius_of_zero_or_below_acts_as_1e_30():
    filaments = [{"points": wobbly(10, 8)}]
    tiny = _native.compute_filament_velocity(filaments, {"core_radius": 1e-30})["velocity"][0]
    for radius in (0.0, -1.0):
        np.testing.assert_array_equal(
            _native.compute_filament_velocity(filaments, {"core_radius": radius})["velocity"][0], tiny
        )


def test_with_lia_only_a_node_sees_only_its_neighbours():
    points = wobbly(12, 9)
    moved = points.copy()
    moved[6] += [0.1, -0.2, 0.05]
    base = _native.compute_filament_velocity([{"points": points}], {"lia_only": True})["velocity"][0]
    after = _native.compute_filament_velocity(
        [{"points": moved}, {"points": ring(8, 0.5, 0.1)}], {"lia_only": True}
    )["velocity"][0]
    untouched = [k for k in range(12) if k not in (5, 6, 7)]
    np.testing.assert_array_equal(after[untouched], base[untouched])
    assert not np.array_equal(after[[5, 6, 7]], base[[5, 6, 7]])


def test_a_node_on_another_filaments_midpoint_needs_a_sim():
    square = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
    probe = [[0.5, 0.0, 0.0], [0.5, -1.0, 0.5], [0.5, -1.0, -0.5]]  # node 0 on the square's first midpoint
    bare = _native.compute_filament_velocity([{"points": square}, {"points": probe}])
    assert not np.all(np.isfinite(bare["velocity"][1][0]))
    regularised = _native.compute_filament_velocity([{"points": square}, {"points": probe}], {"a_sim": 0.01})
    assert np.all(np.isfinite(regularised["velocity"][1]))


def test_labels_change_no_velocity():
    a = _native.compute_filament_velocity([{"points": wobbly(9, 10)}, {"points": wobbly(7, 11, 0.5)}])
    b = _native.compute_filament_velocity(
        [{"points": wobbly(9, 10), "id": "x", "carrier": "Q"}, {"points": wobbly(7, 11, 0.5), "id": "x"}]
    )
    for u, v in zip(a["velocity"], b["velocity"]):
        np.testing.assert_array_equal(u, v)


# ---- sizes past the double range of the plain terms -------------------------------


def scaled_system(k: int, circulation: float = 1.0):
    """Two wobbly rings and a non-source probe, with their softening and core, scaled by 2^k."""
    filaments = [{"points": np.ldexp(wobbly(24, 21), k), "circulation": circulation},
                 {"points": np.ldexp(wobbly(17, 22, 0.4), k), "circulation": -0.5 * circulation},
                 {"points": np.ldexp(ring(5, 0.3, -0.2), k), "source": False}]
    options = {"a_sim": math.ldexp(0.05, k), "core_radius": math.ldexp(0.02, k), "core_delta": 0.25}
    return filaments, options


@pytest.mark.parametrize("k", [201, 300, 600, 900], ids=lambda k: f"2^{k}")
def test_past_the_plain_range_velocities_scale_to_the_bit(k):
    # A system wider than 2^201 is summed node by node: its squared distances overflowed from 2^341 on (NaN at 2^600).
    # Its terms are the kernels' bits scaled, so the velocities go as 1/size to the bit.
    base = _native.compute_filament_velocity(*scaled_system(0))
    got = _native.compute_filament_velocity(*scaled_system(k))
    for u, v in zip(got["velocity"], base["velocity"]):
        np.testing.assert_array_equal(u, np.ldexp(v, -k))
    assert got["maximum_speed"] == math.ldexp(base["maximum_speed"], -k)


# Three points on a line, c, c + d and c + 3d (exact sums): no local term (their edges are parallel), so no floor of
# a length or core enters, and no term of their own segments (each parallel to its offset). Two points would cancel:
# both segments act from one midpoint.
RODS = [[c, np.add(c, d), np.add(c, np.multiply(3, d))] for c, d in (
    ([0.0, 0.0, 0.0], [1.0, 0.25, 0.0]), ([0.5, -0.5, 0.75], [-0.25, 1.5, -0.25]),
    ([-1.0, 0.5, 0.25], [0.5, -0.5, -1.0]))]


@pytest.mark.parametrize("k", [-201, -600, -900], ids=lambda k: f"2^{k}")
def test_rods_below_the_plain_range_keep_their_bits(k):
    # Their velocities go as 1/size to the bit at every size. Below 2^-341 the squared distances underflowed (NaN).
    rods = RODS
    options = {"a_sim": 0.125}
    base = _native.compute_filament_velocity([{"points": r} for r in rods], options)
    got = _native.compute_filament_velocity([{"points": np.ldexp(r, k)} for r in rods],
                                            {"a_sim": math.ldexp(0.125, k)})
    for u, v in zip(got["velocity"], base["velocity"]):
        np.testing.assert_array_equal(u, np.ldexp(v, -k))
    assert got["maximum_speed"] == math.ldexp(base["maximum_speed"], -k) > 0.0


def test_a_softening_far_above_a_loop_still_acts():
    # A triangle of size 2^-800 acting on a probe beside it (no source, so its own segments act on nothing), softened
    # by a_sim = 2^-400: each pair's q = |r|^2 + a^2 (about 2^-800) is formed in the frame of a, the larger, so the
    # velocity, about g 2 area / a^3 = 2^-400, comes out; in the frame of r, a^3 overflowed and it was 0. The
    # probe's local term (about 1e-390) is 0.
    loop = np.ldexp([[0.0, 0.0, 0.0], [1.0, 0.25, 0.0], [0.5, 1.0, 0.5]], -800)
    probe = np.ldexp([[0.25, 0.5, 1.5], [1.0, -0.5, 1.25], [-0.5, 0.0, 2.0]], -800)
    a = 2.0**-400
    got = _native.compute_filament_velocity([{"points": loop, "circulation": 1.5}, {"points": probe, "source": False}],
                                            {"a_sim": a})["velocity"][1]
    with mpmath.workdps(40):
        m = [[mpmath.mpf(float(c)) for c in point] for point in loop]
        expected = []
        for node in probe:
            v = [mpmath.mpf(0)] * 3
            for e in range(3):
                p, q = m[e], m[(e + 1) % 3]
                seg = [y - x for x, y in zip(p, q)]
                r = [mpmath.mpf(float(n)) - (x + y) / 2 for n, x, y in zip(node, p, q)]
                den = (sum(t * t for t in r) + mpmath.mpf(a) ** 2) ** mpmath.mpf(1.5) * 4 * mpmath.pi
                cross = [seg[1] * r[2] - seg[2] * r[1], seg[2] * r[0] - seg[0] * r[2], seg[0] * r[1] - seg[1] * r[0]]
                v = [acc + mpmath.mpf(1.5) * t / den for acc, t in zip(v, cross)]
            expected.append([float(t) for t in v])
    np.testing.assert_allclose(got, expected, rtol=1e-12, atol=0.0)


def test_a_local_term_below_the_plain_range_keeps_its_floors():
    # At size 2^-600 the edges (about 3e-182) and the core (0.01 2^-600) lie below their floor of 1e-30: each length
    # counts as 1e-30 and the term is Γ/4π (ln 2 + C) 1e90 (T- x T+), about 1e-273. It was 0.0: T- x T+ underflowed.
    points = np.ldexp(wobbly(12, 23), -600)
    got = _native.compute_filament_velocity([{"points": points, "circulation": 1.5}],
                                            {"lia_only": True, "core_radius": math.ldexp(0.01, -600)})
    with mpmath.workdps(40):
        p = [[mpmath.mpf(float(c)) for c in row] for row in points]
        factor = mpmath.mpf(1.5) / (4 * mpmath.pi) * 2 * (mpmath.log(2) + mpmath.mpf(0.25)) / (2 * mpmath.mpf(1e-30) ** 3)
        expected = []
        for k in range(12):
            t_in = [a - b for a, b in zip(p[k], p[k - 1])]
            t_out = [a - b for a, b in zip(p[(k + 1) % 12], p[k])]
            cross = [t_in[1] * t_out[2] - t_in[2] * t_out[1], t_in[2] * t_out[0] - t_in[0] * t_out[2],
                     t_in[0] * t_out[1] - t_in[1] * t_out[0]]
            expected.append([float(factor * c) for c in cross])
    np.testing.assert_allclose(got["velocity"][0], expected, rtol=1e-13, atol=0.0)


def test_a_huge_filament_leaves_the_others_their_bits():
    # A ring of radius 2^1000 beside rings of size 1: every pair is formed in frames of its own, so the ordinary rings
    # keep the bits they have without it (its field on them, about 2^-2000, is 0) and it keeps its own velocity scaled
    # (theirs on it is 0). One frame for the whole system brought the ordinary rings below the double range, and the
    # plain terms overflowed (NaN).
    # The core is the huge ring's: 0.02 of its size.
    ordinary = [{"points": wobbly(24, 24), "circulation": 1.0}, {"points": wobbly(17, 25, 0.4), "circulation": -0.5}]
    huge = {"points": np.ldexp(wobbly(20, 26), 1000), "circulation": 0.75}
    options = {"a_sim": 0.05, "core_radius": math.ldexp(0.02, 1000)}
    together = _native.compute_filament_velocity([*ordinary, huge], options)
    apart = _native.compute_filament_velocity(ordinary, options)
    alone = _native.compute_filament_velocity([{**huge, "points": np.ldexp(huge["points"], -1000)}],
                                              {"core_radius": 0.02})
    for u, v in zip(together["velocity"][:2], apart["velocity"]):
        np.testing.assert_array_equal(u, v)
    np.testing.assert_array_equal(together["velocity"][2], np.ldexp(alone["velocity"][0], -1000))


# ---- rings against Kelvin -------------------------------------------------------


def kelvin_delta(n: int, radius: float, core: float, options: dict) -> float:
    """Δ of U = Γ/(4πR)·[ln(8R/a) − Δ] fitted from the mean axial speed of one ring."""
    velocity = _native.compute_filament_velocity([{"points": ring(n, radius)}], {**options, "core_radius": core})
    speed = velocity["velocity"][0][:, 2].mean()
    return math.log(8.0 * radius / core) - speed * FOUR_PI * radius


@pytest.mark.parametrize("n, spread", [(128, 2e-3), (512, 1e-4)])
def test_ring_translates_at_kelvin_speed_with_one_delta(n, spread):
    deltas = [kelvin_delta(n, r, a, {}) for r in (0.5, 1.0, 2.0) for a in (1e-3, 1e-2)]
    assert max(deltas) - min(deltas) < spread
    # 0.1401: the large-N constant of the midpoint sum without the node's two segments.
    assert np.mean(deltas) == pytest.approx(0.0 - 0.25 + 0.1401, abs=2e-3)


@pytest.mark.parametrize(
    "delta, constant",
    [(0.36, 0.25), (0.0, 0.5), (0.5, 0.0)],
    ids=["kelvin-uniform-core", "larger-constant", "core-exponent"],
)
def test_kelvin_delta_follows_the_core_parameters(delta, constant):
    options = {"core_delta": delta, "lia_constant": constant}
    assert kelvin_delta(512, 1.0, 1e-2, options) == pytest.approx(delta - constant + 0.1401, abs=2e-3)


def test_kelvin_uniform_core_gives_a_quarter():
    options = {"core_delta": 0.36, "lia_constant": 0.25}
    assert kelvin_delta(128, 1.0, 1e-2, options) == pytest.approx(0.25, abs=1e-3)
    assert kelvin_delta(512, 1.0, 1e-2, options) == pytest.approx(0.25, abs=1e-4)


def test_ring_speed_converges_with_resolution():
    coarse = _native.compute_filament_velocity([{"points": ring(128)}])["velocity"][0][:, 2].mean()
    fine = _native.compute_filament_velocity([{"points": ring(512)}])["velocity"][0][:, 2].mean()
    assert abs(fine - coarse) < 1e-4 * abs(fine)


def test_a_tilted_ring_moves_rigidly_along_its_axis():
    axis = np.array([1.0, 2.0, 2.0]) / 3.0
    centre = np.array([0.3, -1.2, 0.7])
    points = ring(256, 1.5, axis=axis, centre=centre)
    velocity = _native.compute_filament_velocity([{"points": points, "circulation": 0.8}])["velocity"][0]
    along = velocity @ axis
    across = velocity - np.outer(along, axis)
    speed = along.mean()
    assert speed > 0
    # Rounding of sums of 256 terms: well below 1e-12 of the speed.
    assert np.abs(across).max() < 1e-12 * speed
    assert np.ptp(along) < 1e-11 * speed


# ---- thin rings against the core models' closed forms ---------------------------

# The discrete sum's own offset. The sum takes each segment as one point at its midpoint carrying the
# segment's vector. Seen from a node of a regular polygon of edge l on a ring of radius R, the midpoints
# of the e-th segments on either side (e = 1, 2, ...; the node's own two are left out) lie (e + 1/2) l
# away, and the two add e (e + 1) / (e + 1/2)^3, in units of circulation / (4 pi R) (the near field of
# the polygon scales with l, so this holds at any N, R and a). The ring outside an arc of +-l would add
# the integral of dx/x from 1 on, ln(4R/l) in all. The difference, summed over e, is ln 4 + gamma - 2
# (the midpoint rule of 1/x) less (7 zeta(3) - 8)/4 (the rest, 1/(4 (e + 1/2)^3) each), and the
# local-induction term adds ln(2l/(a e^delta)) + C, so a ring moves at circulation/(4 pi R)
# (ln(8R/a) + C - delta + MIDPOINT_OFFSET). The law integrated exactly along the straight segments would
# give the trapezoid rule of 1/x instead, gamma - 1/2 above the arcs.
MIDPOINT_OFFSET = math.log(4.0) + np.euler_gamma - 7.0 * float(scipy_zeta(3.0)) / 4.0   # -0.140089...
UNIFORM_CORE, HOLLOW_CORE = -0.25, -0.5   # Kelvin's constants: ring speed ln(8R/a) + these


def ring_constant(n: int, radius: float, core: float, circulation: float, options: dict, step: bool = False):
    """The constant K of U = circulation/(4 pi R) (ln(8R/a) + K) from the ring's mean axial speed, and the
    spread of the node speeds in the same unit; through one rk4_step (a ring translates rigidly, so RK4
    moves it by exactly U dt) when `step`."""
    filaments = [{"points": ring(n, radius), "circulation": circulation}]
    options = {**options, "core_radius": core}
    if step:
        dt = 1e-3
        moved = _native.rk4_step(filaments, dt, options)["filaments"][0]["points"]
        speeds = (moved[:, 2] - filaments[0]["points"][:, 2]) / dt
    else:
        speeds = _native.compute_filament_velocity(filaments, options)["velocity"][0][:, 2]
    unit = circulation / (FOUR_PI * radius)
    return speeds.mean() / unit - math.log(8.0 * radius / core), np.ptp(speeds) / abs(unit)


CORE_MODELS = [
    pytest.param({}, 0.25 + MIDPOINT_OFFSET, id="defaults"),
    pytest.param({"lia_constant": UNIFORM_CORE - MIDPOINT_OFFSET}, UNIFORM_CORE, id="uniform-by-constant"),
    pytest.param({"core_delta": 0.25 - UNIFORM_CORE + MIDPOINT_OFFSET}, UNIFORM_CORE, id="uniform-by-delta"),
    pytest.param({"lia_constant": HOLLOW_CORE - MIDPOINT_OFFSET}, HOLLOW_CORE, id="hollow-by-constant"),
    pytest.param({"core_delta": 0.25 - HOLLOW_CORE + MIDPOINT_OFFSET}, HOLLOW_CORE, id="hollow-by-delta"),
]


def test_the_documented_constants_are_the_offset_derived():
    # The figures the conventions guide and the stub quote, four decimals.
    assert round(MIDPOINT_OFFSET, 4) == -0.1401 and round(0.25 + MIDPOINT_OFFSET, 4) == 0.1099
    assert round(UNIFORM_CORE - MIDPOINT_OFFSET, 4) == -0.1099 and round(HOLLOW_CORE - MIDPOINT_OFFSET, 4) == -0.3599
    assert round(0.25 - UNIFORM_CORE + MIDPOINT_OFFSET, 4) == 0.3599
    assert round(0.25 - HOLLOW_CORE + MIDPOINT_OFFSET, 4) == 0.6099


@pytest.mark.parametrize("options, expected", CORE_MODELS)
@pytest.mark.parametrize(
    "radius, core, circulation",
    [(0.5, 1e-3, 1.0), (3.0, 0.1, -2.5), (1.0, 0.5, 1.0), (2.0, 2e-8, 0.7)],
    ids=["thin", "thick", "stout", "hair"],
)
def test_thin_ring_moves_at_the_core_models_speed(options, expected, radius, core, circulation):
    # 2048 nodes: what is left are the polygon's own (pi/N)^2 terms (see the split below), below 1.3e-5
    # for R/a from 2 to 1e8, the figures the conventions guide gives; the node speeds agree to rounding.
    constant, spread = ring_constant(2048, radius, core, circulation, options)
    assert constant == pytest.approx(expected, abs=2e-5)
    assert spread < 1e-9


@pytest.mark.parametrize("options, expected", CORE_MODELS[:2])
def test_rk4_step_moves_a_ring_at_the_same_speed(options, expected):
    constant, _ = ring_constant(2048, 1.0, 0.01, 1.0, options, step=True)
    assert constant == pytest.approx(expected, abs=2e-5)


@pytest.mark.parametrize("radius, core", [(1.0, 0.2), (0.5, 1e-3), (1.0, 1e-2), (1.0, 0.1), (3.0, 1e-2), (1.0, 2e-4)])
def test_even_a_coarse_ring_has_the_offset_within_two_thousandths(radius, core):
    # At 100 nodes the polygon's corners, cos(pi/N), take (pi/N)^2/2 of the local-induction bracket and the
    # segment sum gains 0.0016: within 0.002 for R/a from 5 (+0.0017) to 5000 (-0.0016), as the guide says.
    constant, _ = ring_constant(100, radius, core, 1.0, {})
    assert constant == pytest.approx(0.25 + MIDPOINT_OFFSET, abs=2e-3)


def test_a_coarse_ring_with_a_thin_core_lags_by_its_corners():
    # The guide's figure: at 100 nodes and R/a = 1e6 the local-induction bracket is 12, and the corners take
    # (pi/N)^2/2 of it, so the ring lags its closed form by 0.0044; the finer polygon does not.
    constant, _ = ring_constant(100, 1.0, 1e-6, 1.0, {})
    assert round(constant - (0.25 + MIDPOINT_OFFSET), 4) == -0.0044
    constant, _ = ring_constant(2048, 1.0, 1e-6, 1.0, {})
    assert constant == pytest.approx(0.25 + MIDPOINT_OFFSET, abs=2e-5)


def test_the_offset_is_what_the_segments_miss_of_the_arcs():
    # The derivation the guide gives, term by term, at 30 digits. A node of a fine polygon on a ring sees its
    # e-th segments on either side add e (e + 1) / (e + 1/2)^3 (S x r / |r|^3 from the midpoints, at 40 digits
    # on a polygon of 10^7 edges, so the ring's curvature beyond the first order is 1e-11 of it); the arcs
    # they replace add ln((e + 1)/e). The differences sum to the offset: the midpoint rule of 1/x,
    # ln 4 + gamma - 2, and the rest, -(7 zeta(3) - 8)/4. The law integrated exactly along the same straight
    # segments adds (e + 1/2) / (e (e + 1)), the trapezoid rule of 1/x, whose differences sum to gamma - 1/2:
    # the guide's +0.0772, which the one-point rule is not.
    mpmath = pytest.importorskip("mpmath")
    with mpmath.workdps(40):
        n = 10**7
        node = {k: (mpmath.cos(2 * mpmath.pi * k / n), mpmath.sin(2 * mpmath.pi * k / n)) for k in range(-8, 9)}

        def seen_from_node_0(k):                                # segment k (node k to k + 1), unit circulation/(4 pi R)
            (x0, y0), (x1, y1) = node[k], node[k + 1]
            sx, sy, rx, ry = x1 - x0, y1 - y0, 1 - (x0 + x1) / 2, -(y0 + y1) / 2
            return (sx * ry - sy * rx) / (rx * rx + ry * ry) ** 1.5

        def exactly_along(k):                                   # the same segment, the law integrated along it
            (x0, y0), (x1, y1) = node[k], node[k + 1]
            r0x, r0y, r1x, r1y = 1 - x0, -y0, 1 - x1, -y1
            n0, n1 = mpmath.sqrt(r0x**2 + r0y**2), mpmath.sqrt(r1x**2 + r1y**2)
            return ((x1 - x0) * (r0x / n0 - r1x / n1) + (y1 - y0) * (r0y / n0 - r1y / n1)) / (r0x * r1y - r0y * r1x)

        for e in range(1, 8):
            both_sides = seen_from_node_0(e) + seen_from_node_0(-e - 1)
            assert float(both_sides) == pytest.approx(e * (e + 1) / (e + 0.5) ** 3, rel=1e-9)
            exactly = exactly_along(e) + exactly_along(-e - 1)
            assert float(exactly) == pytest.approx((e + 0.5) / (e * (e + 1)), rel=1e-9)
    with mpmath.workdps(30):
        midpoint_rule = mpmath.nsum(lambda e: 1 / (e + 0.5) - mpmath.log((e + 1) / e), [1, mpmath.inf])
        shortfall = mpmath.nsum(lambda e: 1 / (4 * (e + 0.5) ** 3), [1, mpmath.inf])
        segment_sum = mpmath.nsum(lambda e: e * (e + 1) / (e + 0.5) ** 3 - mpmath.log((e + 1) / e), [1, mpmath.inf])
        trapezoid_rule = mpmath.nsum(lambda e: (e + 0.5) / (e * (e + 1)) - mpmath.log((e + 1) / e), [1, mpmath.inf])
    assert (round(float(midpoint_rule), 4), round(float(shortfall), 4)) == (-0.0365, 0.1036)
    assert float(midpoint_rule) == pytest.approx(math.log(4.0) + np.euler_gamma - 2.0, abs=1e-15)
    assert float(shortfall) == pytest.approx((7.0 * float(scipy_zeta(3.0)) - 8.0) / 4.0, abs=1e-15)
    assert float(segment_sum) == pytest.approx(MIDPOINT_OFFSET, abs=1e-15)
    assert round(float(trapezoid_rule), 4) == 0.0772
    assert float(trapezoid_rule) == pytest.approx(np.euler_gamma - 0.5, abs=1e-15)


@pytest.mark.parametrize("n", [64, 256, 1024, 4096])
@pytest.mark.parametrize(
    "radius, core, options",
    [(1.0, 0.01, {}), (3.0, 1e-5, {"lia_constant": -0.1, "core_delta": 0.3}), (0.2, 0.05, {"core_delta": -1.0})],
    ids=["defaults", "thin-core", "thick-core"],
)
def test_ring_speed_splits_into_local_induction_and_the_segment_sum(n, radius, core, options):
    # The two terms of the guide's derivation, each from the solver. The local-induction term alone
    # ("lia_only") is the bracket ln(2l/(a e^delta)) + C, l the polygon's edge, times cos(pi/N), the angle at
    # its corners, to rounding. The rest, the sum over the other segments, is ln(4R/l) - 0.1401 whatever a, C
    # and delta, plus the polygon's own positive (pi/N)^2 term, below (pi/N)^2 ln(N) / 2.
    filaments = [{"points": ring(n, radius)}]
    options = {**options, "core_radius": core}
    unit = 1.0 / (FOUR_PI * radius)
    total = _native.compute_filament_velocity(filaments, options)["velocity"][0][:, 2].mean() / unit
    local = _native.compute_filament_velocity(filaments, {**options, "lia_only": True})["velocity"][0][:, 2].mean() / unit
    edge = 2.0 * radius * math.sin(math.pi / n)
    bracket = math.log(2.0 * edge / (core * math.exp(options.get("core_delta", 0.0)))) + options.get("lia_constant", 0.25)
    assert local == pytest.approx(bracket * math.cos(math.pi / n), rel=1e-13)
    excess = (total - local) - (math.log(4.0 * radius / edge) + MIDPOINT_OFFSET)
    assert 0.0 < excess < 0.5 * (math.pi / n) ** 2 * math.log(n)


def test_the_defaults_are_faster_than_kelvins_uniform_core():
    # The conventions guide's figures: the unit ring at a = 0.01 moves at 0.5407, 5.6 % faster than
    # Kelvin's uniform core, and 8.7 % faster at a = 0.1; a uniform core of radius 0.698 a, or a hollow
    # core of radius 0.543 a, moves as fast.
    constant, _ = ring_constant(2048, 1.0, 0.01, 1.0, {})
    assert round((math.log(800.0) + constant) / FOUR_PI, 4) == 0.5407
    for core, faster in ((0.01, 5.6), (0.1, 8.7)):
        constant, _ = ring_constant(2048, 1.0, core, 1.0, {})
        kelvin = math.log(8.0 / core) + UNIFORM_CORE
        assert round(100.0 * ((math.log(8.0 / core) + constant) / kelvin - 1.0), 1) == faster
    assert round(math.exp(UNIFORM_CORE - 0.25 - MIDPOINT_OFFSET), 3) == 0.698
    assert round(math.exp(HOLLOW_CORE - 0.25 - MIDPOINT_OFFSET), 3) == 0.543


# ---- integration --------------------------------------------------------------


def coaxial_pair(n: int) -> list[dict]:
    return [{"points": ring(n, 1.0, 0.0)}, {"points": ring(n, 1.0, 0.5)}]


def test_coaxial_rings_leapfrog():
    filaments = coaxial_pair(64)
    impulse = sum(mean_radius(f["points"]) ** 2 for f in filaments)
    direction = np.sign(_native.compute_filament_velocity(filaments)["velocity"][0][:, 2].mean())
    ahead = 1  # index of the leading ring along the direction of travel
    passes, worst_impulse = [], 0.0
    for _ in range(500):  # t = 10 at dt = 0.02
        filaments = _native.rk4_step(filaments, 0.02)["filaments"]
        heights = [direction * f["points"][:, 2].mean() for f in filaments]
        radii = [mean_radius(f["points"]) for f in filaments]
        worst_impulse = max(worst_impulse, abs(sum(r * r for r in radii) - impulse) / impulse)
        leader = int(np.argmax(heights))
        if leader != ahead:
            passes.append((radii[leader], radii[1 - leader]))
            ahead = leader
    assert len(passes) >= 4
    for overtaking, overtaken in passes:
        assert overtaking == pytest.approx(0.78, abs=0.02) and overtaken == pytest.approx(1.18, abs=0.02)
    assert worst_impulse < 2e-3


def run_pair(n: int, dt: float, t_end: float = 1.0) -> np.ndarray:
    filaments = coaxial_pair(n)
    for _ in range(round(t_end / dt)):
        filaments = _native.rk4_step(filaments, dt)["filaments"]
    return np.vstack([f["points"] for f in filaments])


# With 64 nodes the sawtooth Kelvin wave (frequency ~100) puts steps of 0.05
# and more outside RK4's stability region, so that pair is checked at steps
# ten times smaller.
@pytest.mark.parametrize(
    "n, steps, reference_step",
    [(16, (0.2, 0.1, 0.05, 0.025), 0.005), (64, (0.02, 0.01, 0.005), 0.0005)],
    ids=["16-nodes", "64-nodes"],
)
def test_rk4_error_falls_sixteenfold_per_halving(n, steps, reference_step):
    reference = run_pair(n, reference_step)
    errors = [np.abs(run_pair(n, dt) - reference).max() for dt in steps]
    ratios = [a / b for a, b in zip(errors, errors[1:])]
    assert all(14.0 < r < 18.0 for r in ratios), ratios


def test_a_zero_step_returns_the_input():
    filaments = [{"points": wobbly(10, 12)}, {"points": wobbly(8, 13, 0.4), "ghost": True}]
    step = _native.rk4_step(filaments, 0.0)
    for before, after in zip(filaments, step["filaments"]):
        np.testing.assert_array_equal(after["points"], before["points"])
    assert step["maximum_stage_speed"] == _native.compute_filament_velocity(filaments)["maximum_speed"]


def test_a_negative_step_goes_back():
    filaments = [{"points": wobbly(12, 14)}, {"points": wobbly(12, 15, 0.5)}]
    forth = _native.rk4_step(filaments, 0.01)["filaments"]
    back = _native.rk4_step(forth, -0.01)["filaments"]
    for before, after in zip(filaments, back):
        # RK4 is not time-symmetric: back and forth agree to the local error O(dt^5·|v^(5)|).
        np.testing.assert_allclose(after["points"], before["points"], rtol=0, atol=1e-8)


# ---- step estimate --------------------------------------------------------------

AT_REST = [{"points": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]}]  # two-point filament: zero LIA term


def with_nan_point(points: np.ndarray) -> np.ndarray:
    points = points.copy()
    points[5, 1] = math.nan
    return points


@pytest.mark.parametrize(
    "filaments, options, cfl, expected",
    [
        ([{"points": ring(8), "ghost": True}, {"points": ring(5, 2.0), "ghost": True}], {}, 0.5, 1e-6),
        ([{"points": [[1.0, 2.0, 3.0]]}], {}, 0.5, 1e-6),
        ([{"points": [[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]}], {}, 0.5, 1e-6),
        (AT_REST, {"lia_only": True}, 0.5, 0.5 / 1e-12),
        (AT_REST, {"lia_only": True}, -0.5, 1e-6),
        ([{"points": ring(8)}], {}, float("nan"), 1e-6),
        # A NaN point or option leaves NaN speeds (and edges), which the largest speed and shortest edge pass
        # over: a NaN point once gave the step of the rest of the ring.
        ([{"points": with_nan_point(ring(12))}], {}, 0.5, 1e-6),
        ([{"points": ring(12)}, {"points": with_nan_point(ring(9, 0.5, 2.0))}], {}, 0.5, 1e-6),
        ([{"points": ring(12)}], {"lia_constant": float("nan")}, 0.5, 1e-6),
    ],
    ids=["all-ghosts", "one-node", "zero-edge", "at-rest", "negative-cfl", "nan-cfl", "nan-point",
         "nan-point-on-another-ring", "nan-option"],
)
def test_step_estimate_edge_cases(filaments, options, cfl, expected):
    assert _native.estimate_cfl_dt(filaments, options, cfl) == expected


def test_a_ghost_with_a_nan_point_leaves_the_step_estimate():
    # A ghost neither moves nor induces: its points set nothing, NaN or not.
    alone = [{"points": ring(12)}]
    assert _native.estimate_cfl_dt(alone + [{"points": with_nan_point(ring(9, 0.5)), "ghost": True}]) == \
        _native.estimate_cfl_dt(alone) > 1e-6


@pytest.mark.parametrize("moved", [3, 1, 0], ids=["inner-edge", "first-edge", "closing-edge"])
def test_step_estimate_is_cfl_times_shortest_edge_over_fastest_node(moved):
    points = ring(12, 1.0)
    # A quarter of the edge that ends at `moved` (0.13) is the shortest of both
    # filaments (the other's edges are 0.22); the next edge grows.
    points[moved] = points[moved - 1] + 0.25 * (points[moved] - points[moved - 1])
    filaments = [{"points": points}, {"points": ring(20, 0.7, 0.4)}]
    speed = _native.compute_filament_velocity(filaments)["maximum_speed"]
    shortest = min(
        np.linalg.norm(np.roll(f["points"], -1, axis=0) - f["points"], axis=1).min() for f in filaments
    )
    assert _native.estimate_cfl_dt(filaments, {}, 0.3) == pytest.approx(0.3 * shortest / speed, rel=1e-15)


@pytest.mark.usefixtures("default_sigint_handler")
def test_ctrl_c_stops_a_long_step():
    # Two rings of 10,000 nodes: four evaluations of 4e8 node-segment pairs,
    # several seconds of work that the poll cuts short. The signal comes from
    # another process, as Ctrl-C does: a Python thread could not run while
    # the call holds the interpreter lock.
    filaments = [{"points": ring(10_000, 1.0, 0.0)}, {"points": ring(10_000, 1.0, 0.5)}]
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.2; kill -INT {os.getpid()}"])
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            _native.rk4_step(filaments, 0.01)
        elapsed = time.monotonic() - start
    finally:
        sender.wait()
    assert elapsed < 2.0
