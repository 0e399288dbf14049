"""Closure energies and the Biot–Savart cutoff-energy scan from Python."""

from __future__ import annotations

import math

import mpmath
import numpy as np
import pytest

from tolvane import _native

FOUR_PI = 12.566370614359172
SQUARE = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float)


def triangle(side):
    return np.array([[0, 0, 0], [side, 0, 0], [side / 2, side * math.sqrt(3) / 2, 0]], float)


def trefoil(n=40):
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack(
        ((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s))
    )


ONE_ARG = {"calculate_length": (), "calculate_curvature_penalty": ()}
KERNELS = ["calculate_neumann_self_energy", "calculate_core_repulsion", "calculate_length", "calculate_writhe",
           "calculate_curvature_penalty"]


def call(name, points, rc=0.5):
    fn = getattr(_native, name)
    return fn(points) if name in ONE_ARG else fn(points, rc)


# ---- closure kernels ------------------------------------------------------------


@pytest.mark.parametrize("name", KERNELS)
@pytest.mark.parametrize("n", [0, 1])
def test_fewer_than_two_points_give_zero(name, n):
    assert call(name, np.zeros((n, 3)) + 1.0) == 0.0


@pytest.mark.parametrize("points", [SQUARE[:2], triangle(1.0)], ids=["two-points", "triangle"])
def test_repulsion_needs_a_non_neighbouring_pair(points):
    assert _native.calculate_core_repulsion(points, 10.0) == 0.0


def test_unit_square_values():
    assert _native.calculate_length(SQUARE) == 4.0
    # Both diagonals: 2 · (2·0.5/√2)^12.
    assert _native.calculate_core_repulsion(SQUARE, 0.5) == pytest.approx(0.03125, rel=1e-14)
    assert _native.calculate_writhe(SQUARE, 0.1) == 0.0


def test_writhe_of_planar_polygon_is_zero():
    points = trefoil(30)
    points[:, 2] = 0.0
    assert _native.calculate_writhe(points, 0.2) == 0.0


@pytest.mark.parametrize("side", [1.0, 0.3, 7.0])
def test_menger_penalty_of_equilateral_triangle(side):
    # κ = √3/a at every vertex, times (l + r)/2 = a, three vertices: 9/a.
    assert _native.calculate_curvature_penalty(triangle(side)) == pytest.approx(9.0 / side, rel=1e-14)


def test_two_points():
    points = np.array([[0.0, 0.0, 0.0], [0.6, 0.8, 0.0]])
    rc = 0.3
    d2 = 1.0
    assert _native.calculate_neumann_self_energy(points, rc) == pytest.approx(-2 * d2 / math.sqrt(d2 + rc * rc),
                                                                              rel=1e-15)
    assert _native.calculate_curvature_penalty(points) == 0.0


def test_repeated_vertex():
    points = np.array([[0, 0, 0], [1, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float)
    # κ = 0 at both copies of (1, 0, 0); the other three corners are right
    # angles with unit legs: κ = √2, κ²·(1 + 1)/2 = 2 each.
    assert _native.calculate_curvature_penalty(points) == pytest.approx(6.0, rel=1e-15)
    assert _native.calculate_curvature_penalty(SQUARE) == pytest.approx(8.0, rel=1e-15)
    assert math.isfinite(_native.calculate_neumann_self_energy(points, 0.1))


@pytest.mark.parametrize("k", [0, -100, -300, -600, 300, 600], ids=lambda k: f"2^{k}")
@pytest.mark.parametrize("edge, penalty", [(1.1e-20, 8.0), (0.9e-20, 0.0)], ids=["kept", "dropped"])
def test_menger_penalty_around_a_tiny_edge(edge, penalty, k):
    # A right triangle with legs `edge` and 1: the circle through any three of
    # its vertices has the hypotenuse (≈ 1) as diameter, κ = 2, and the
    # penalty is 4·(1 + ε)/2 + 4·(ε + 1)/2 + 4·(1 + 1)/2 ≈ 8. An edge, leg or
    # chord of at most 1e-20 of the corner's size counts as a repeated vertex
    # (κ = 0), and the tiny edge is one of the three at every vertex. Scaled by
    # 2^k the triangle keeps its verdicts (an absolute 1e-20 dropped every
    # corner from 2^-67 on) and its penalty goes as 2^-k.
    points = np.ldexp(np.array([[0.0, 0.0, 0.0], [edge, 0.0, 0.0], [0.0, 1.0, 0.0]]), k)
    assert _native.calculate_curvature_penalty(points) == pytest.approx(math.ldexp(penalty, -k), rel=1e-12, abs=0.0)


def test_pair_at_twenty_core_radii_adds_nothing():
    # Vertices 0 and 2 are 10 apart, so q = 2·0.5/10 = 0.1, which does not
    # exceed 0.1; the other pair is far away.
    kite = np.array([[0, 0, 0], [5, 5, 0], [10, 0, 0], [5, -100, 0]], float)
    assert _native.calculate_core_repulsion(kite, 0.5) == 0.0
    assert _native.calculate_core_repulsion(kite, 0.5000001) > 0.0


def test_kernels_match_numpy_forms():
    x = trefoil(40)
    rc = 0.25
    t = np.roll(x, -1, axis=0) - x
    i, k = np.triu_indices(len(x), 1)
    r = x[k] - x[i]
    d2 = (r * r).sum(axis=1)
    neumann = (2 * (t[k] * t[i]).sum(axis=1) / np.sqrt(d2 + rc * rc)).sum()
    o = np.sqrt(d2 + rc * rc)
    writhe = (2 * (np.cross(t[i], t[k]) * r).sum(axis=1) / o**3).sum() / FOUR_PI
    # Pair sums of ~800 terms of size ≤ 1: agreement to ~1e-13.
    assert _native.calculate_neumann_self_energy(x, rc) == pytest.approx(neumann, rel=1e-13)
    assert _native.calculate_writhe(x, rc) == pytest.approx(writhe, rel=1e-12)
    assert _native.calculate_length(x) == pytest.approx(np.linalg.norm(t, axis=1).sum(), rel=1e-14)


# Past about 2^+-256 the Menger penalty's |(C - P) x (Q - C)|^2, past 2^+-340 the writhe's |r|^3 and past 2^+-511 the
# squared edge lengths and the Neumann energy's squared distances leave the double range (at 2^-520 they are
# subnormal, the plain sum of their roots inexact but not 0): every kernel here is the same bits at every power of two
# of the polygon (and rc) while its result is a normal double.
SIZES = [-1000, -600, -520, -340, -300, -100, -30, 30, 100, 300, 340, 520, 600, 1000]


@pytest.mark.parametrize("k", SIZES, ids=lambda k: f"2^{k}")
def test_closure_kernels_keep_their_bits_at_every_power_of_two(k):
    x = trefoil(48)
    scaled = np.ldexp(x, k)
    # Size 1 itself is held to the NumPy forms above; the repulsion's pairs lie at q from 0.1 to 0.6.
    assert _native.calculate_length(scaled) == math.ldexp(_native.calculate_length(x), k)
    assert _native.calculate_writhe(scaled, 0.0) == _native.calculate_writhe(x, 0.0)
    assert _native.calculate_writhe(scaled, math.ldexp(0.1, k)) == _native.calculate_writhe(x, 0.1)
    assert _native.calculate_core_repulsion(scaled, math.ldexp(0.75, k)) == _native.calculate_core_repulsion(x, 0.75)
    # The energy was NaN from 2^+-600 on; the penalty wrong from 2^-66 (some edges of this trefoil below 1e-20), 0.0
    # from 2^-67, and inf from 2^258.
    assert _native.calculate_neumann_self_energy(scaled, math.ldexp(0.1, k)) == math.ldexp(
        _native.calculate_neumann_self_energy(x, 0.1), k)
    assert _native.calculate_curvature_penalty(scaled) == math.ldexp(_native.calculate_curvature_penalty(x), -k)


def mpmath_writhe(points, rc):
    """The regularised writhe sum at 60 digits, from the doubles as given."""
    with mpmath.workdps(60):
        x = [[mpmath.mpf(float(c)) for c in p] for p in points]
        n = len(x)
        t = [[x[(i + 1) % n][a] - x[i][a] for a in range(3)] for i in range(n)]
        total = mpmath.mpf(0)
        for i in range(n):
            for k in range(i + 1, n):
                r = [x[k][a] - x[i][a] for a in range(3)]
                cross = [t[i][1] * t[k][2] - t[i][2] * t[k][1], t[i][2] * t[k][0] - t[i][0] * t[k][2],
                         t[i][0] * t[k][1] - t[i][1] * t[k][0]]
                o = mpmath.sqrt(sum(c * c for c in r) + mpmath.mpf(rc) ** 2)
                total += 2 * sum(c * d for c, d in zip(cross, r)) / o**3
        return float(total / (4 * mpmath.pi))


@pytest.mark.parametrize("e", [345, 400, 530], ids=lambda e: f"2^{e}")
def test_a_far_vertex_leaves_the_writhe_exact(e):
    # The polygon is summed with its longest edge brought to 2^200, which leaves the trefoil's distances at
    # 2^(200 - e): their cubes stay normal up to a vertex near 2^540. In units of the longest edge they met the
    # subnormals from 2^345 (off in the eleventh digit, NaN from 2^360), where as given the sum had been exact.
    x = trefoil(24)
    far = np.vstack((x[:10], [[math.ldexp(1.0, e), math.ldexp(0.7, e), 0.0]], x[10:]))
    # The far vertex's terms dominate the sum, which is held to a few of its roundings.
    assert _native.calculate_writhe(far, 0.1) == pytest.approx(mpmath_writhe(far, 0.1), rel=1e-14)


@pytest.mark.parametrize("rc", [1e-40, 1e-5, 0.75, 1.5, 1e40], ids=lambda rc: f"rc={rc:g}")
def test_coincident_vertices_repel_without_bound_at_every_core_radius(rc):
    # The floor of a vertex distance is 1e-30 of rc's binade, so a coincident pair has q >= 2e30 and q^12 overflows
    # whatever the size of rc; with the floor fixed at 1e-30 a core of 1e-40 gave q = 2e-10 and no repulsion.
    points = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.5, 0.5, 3.0]])
    assert _native.calculate_core_repulsion(points, rc) == math.inf


def test_a_far_vertex_leaves_the_repulsion_of_the_rest():
    # A vertex at 1e300 is measured where it lies: its own pairs have q near 0, and the rest keep their bits
    # (an edge frame set by its edges would have brought the others to subnormal size).
    square = SQUARE * 0.4
    far = np.vstack((square[:2], [[1e300, 0.0, 0.0]], square[2:]))
    # Between vertices 1 and 2 of the square it makes them non-neighbours: one side (q = 1 / 0.4) and both
    # diagonals (q = 1 / (0.4 sqrt 2)) count.
    side, diagonal = (2.0 * 0.5 / 0.4) ** 12, (2.0 * 0.5 / (0.4 * math.sqrt(2))) ** 12
    assert _native.calculate_core_repulsion(far, 0.5) == pytest.approx(side + 2 * diagonal, rel=1e-14)


@pytest.mark.parametrize("name", KERNELS)
def test_wrong_column_count_is_runtime_error(name):
    with pytest.raises(RuntimeError) as info:
        call(name, np.zeros((4, 2)))
    assert str(info.value) == f"{name}: points must have shape (N, 3), got shape (4, 2)"


@pytest.mark.parametrize("name", KERNELS)
def test_wrong_dimensionality_is_value_error(name):
    with pytest.raises(ValueError) as info:
        call(name, np.zeros(12))
    assert str(info.value) == "array has incorrect number of dimensions: 1; expected 2"


def test_list_input_is_converted():
    assert _native.calculate_length(SQUARE.tolist()) == 4.0


# ---- cutoff energy ----------------------------------------------------------------


@pytest.fixture
def filament():
    x = trefoil(24)
    seg = np.roll(x, -1, axis=0) - x
    ds = np.linalg.norm(seg, axis=1)
    return x, seg / ds[:, None], ds


def brute_energy(x, t, ds, a):
    total = 0.0
    for i in range(len(x)):
        for j in range(len(x)):
            d = np.linalg.norm(x[j] - x[i])
            if i != j and d > a:
                total += ds[i] * ds[j] * (t[i] @ t[j]) / d
    return total / (2 * FOUR_PI)


def test_scan_matches_pair_sum(filament):
    x, t, ds = filament
    cutoffs = np.array([-1.0, 0.0, 0.5, 1.0, 2.0, 10.0])
    scan = _native.calculate_bs_cutoff_energy_scan(x, t, ds, cutoffs)
    assert scan.dtype == np.float64 and scan.shape == (6,)
    # Sums of ~550 terms of size ≤ 1.
    np.testing.assert_allclose(scan, [brute_energy(x, t, ds, a) for a in cutoffs], rtol=1e-12, atol=1e-14)
    # At or above the largest distance every pair is added to one bucket and
    # taken back from another, so only the rounding of the two sums remains.
    assert scan[-1] == pytest.approx(0.0, abs=1e-14)
    assert scan[0] == scan[1]  # below the smallest distance: the full sum


def test_scan_edge_cases(filament):
    x, t, ds = filament
    assert _native.calculate_bs_cutoff_energy_scan(x, t, ds, np.zeros(0)).shape == (0,)
    assert _native.calculate_bs_cutoff_energy_scan(x[:1], t[:1], ds[:1], [0.1, 0.2]).tolist() == [0.0, 0.0]
    same = _native.calculate_bs_cutoff_energy_scan(x, t, ds, [0.7, 0.7, 0.7])
    assert same[0] == same[1] == same[2]
    one = _native.calculate_bs_cutoff_energy_scan(x, t, ds, [0.7])
    assert one[0] == pytest.approx(brute_energy(x, t, ds, 0.7), rel=1e-12)


@pytest.mark.parametrize(
    "cutoffs",
    [
        pytest.param([2.0, 1.0, 0.5], id="descending"),
        pytest.param([0.5, 2.0, 1.0], id="one-out-of-order"),
        pytest.param([0.5, math.nan, 1.0], id="nan-between"),
        pytest.param([math.nan], id="nan-alone"),
    ],
)
def test_scan_refuses_unsorted_or_nan_cutoffs(filament, cutoffs):
    # Descending cutoffs once returned the last cutoff's energy for every entry.
    x, t, ds = filament
    with pytest.raises(ValueError, match=r"^a_values must be in ascending order and free of NaN\.$"):
        _native.calculate_bs_cutoff_energy_scan(x, t, ds, cutoffs)


def test_scan_keeps_infinite_cutoffs_in_order(filament):
    x, t, ds = filament
    scan = _native.calculate_bs_cutoff_energy_scan(x, t, ds, [-math.inf, 1.0, math.inf])
    assert scan[0] == _native.calculate_bs_cutoff_energy(x, t, ds, 0.0)
    # Summed through the difference array, so only rounding separates the two.
    assert scan[1] == pytest.approx(_native.calculate_bs_cutoff_energy(x, t, ds, 1.0), rel=1e-12)
    assert scan[2] == pytest.approx(0.0, abs=1e-14)  # no pair is farther apart; rounding of the two sums remains


def test_single_cutoff_refuses_nan(filament):
    x, t, ds = filament
    with pytest.raises(ValueError, match=r"^a_cutoff must not be NaN\.$"):
        _native.calculate_bs_cutoff_energy(x, t, ds, math.nan)


@pytest.mark.parametrize("k", [0, -600, 600, 1000], ids=lambda k: f"2^{k}")
def test_coincident_points_and_pair_exactly_at_cutoff(k):
    x = np.ldexp(np.array([[0.0, 0, 0], [0.0, 0, 0], [2.0, 0, 0]]), k)
    t = np.array([[1.0, 0, 0]] * 3)
    ds = np.ldexp(np.ones(3), k)
    # The coincident pair contributes nothing, even below a negative cutoff; the
    # two pairs at distance 2 count twice each (ordered pairs): 4 · 1/2 / 8π.
    # At every power of two of the lengths: the squared distance 4 · 2^1200 once
    # dropped the pairs at 2^600 (and 4 · 2^-1200 those at 2^-600).
    energy = _native.calculate_bs_cutoff_energy_scan(x, t, ds, np.ldexp([-1.0, 1.0, 2.0], k))
    assert energy[0] == energy[1] == pytest.approx(math.ldexp(2.0 / (2 * FOUR_PI), k), rel=1e-15, abs=0.0)
    assert energy[2] == 0.0  # distance equal to the cutoff is excluded


@pytest.mark.parametrize("k", [-1000, -600, -520, 510, 600, 1000], ids=lambda k: f"2^{k}")
def test_scan_keeps_its_bits_at_every_power_of_two(filament, k):
    # The points, line elements and cutoffs scaled together give the energies scaled, to the bit: the distances are
    # taken past the range of their squares where those overflow (a set wider than 2^510) or fall below the normal
    # range (pairs nearer than 2^-511, whose subnormal squares had lost bits).
    x, t, ds = filament
    cutoffs = np.array([0.0, 0.5, 1.0, 2.0])
    scan = _native.calculate_bs_cutoff_energy_scan(x, t, ds, cutoffs)
    scaled = _native.calculate_bs_cutoff_energy_scan(np.ldexp(x, k), t, np.ldexp(ds, k), np.ldexp(cutoffs, k))
    np.testing.assert_array_equal(scaled, np.ldexp(scan, k))


def test_single_cutoff_is_first_scan_entry(filament):
    x, t, ds = filament
    assert _native.calculate_bs_cutoff_energy(x, t, ds, 0.8) == _native.calculate_bs_cutoff_energy_scan(
        x, t, ds, np.array([0.8]))[0]


@pytest.mark.parametrize("name", ["calculate_bs_cutoff_energy_scan", "calculate_bs_cutoff_energy"])
def test_cutoff_energy_errors(filament, name):
    x, t, ds = filament
    fn = getattr(_native, name)
    last = [0.5] if name.endswith("scan") else 0.5
    with pytest.raises(RuntimeError) as info:
        fn(x[:, :2], t[:, :2], ds[:-1], last)  # counts checked before columns
    assert str(info.value) == f"{name}: inconsistent N dimensions"
    with pytest.raises(RuntimeError) as info:
        fn(x, t[:, :2], ds, last)
    assert str(info.value) == f"{name}: points/tangents must have shape (N, 3)"
    with pytest.raises(ValueError) as info:
        fn(x, t, ds[:, None], last)
    assert str(info.value) == "array has incorrect number of dimensions: 2; expected 1"


@pytest.mark.parametrize(
    "bad, message",
    [
        pytest.param({"points": np.zeros(3)}, "array has incorrect number of dimensions: 1; expected 2",
                     id="points-first"),
        pytest.param({"a_values": np.zeros((2, 1))}, "array has incorrect number of dimensions: 2; expected 1",
                     id="a-values-before-counts"),
    ],
)
def test_scan_checks_every_dimensionality_before_the_counts(filament, bad, message):
    # ds_arr one short and a_values two-dimensional: the array layer refuses a
    # wrong dimensionality, in argument order, before the sizes are compared.
    x, t, ds = filament
    args = {"points": x, "tangents": t, "ds_arr": ds[:-1], "a_values": np.zeros((2, 1))} | bad
    with pytest.raises(ValueError) as info:
        _native.calculate_bs_cutoff_energy_scan(**args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "name, n",
    # Pair sums of 1.25e9 (Neumann, writhe) and 4.5e8 (repulsion, with a power per pair) terms.
    [("calculate_neumann_self_energy", 50_000), ("calculate_writhe", 50_000), ("calculate_core_repulsion", 30_000)],
)
def test_ctrl_c_stops_a_long_pair_sum(name, n, interrupted_after):
    points = np.random.default_rng(1).normal(size=(n, 3))
    assert interrupted_after(lambda: getattr(_native, name)(points, 0.1)) < 2.0
