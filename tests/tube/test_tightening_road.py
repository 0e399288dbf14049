"""The road around the tightener (tolvane.tightening): the spline it respaces along, the respacing that
holds the tube and keeps the knot, and the road of calls on the loose coordinate files whose old road
lost the knot."""

from __future__ import annotations

import math
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pytest

from tests.tools.test_knotdata_coordinates import segment_gaps, vertex_minrad
from tolvane import tightening

DATA = Path(__file__).resolve().parent / "data"
# Two twelve-crossing coordinate files as they were when the road that resampled at equal arclength on the
# polygon after every call lost their knot (12a821 at 144 vertices, 12n77 at 192), and the output of the
# fifth call of that road on 12n77: edges near 11 D, a polygon that a resampling at equal arclength turns
# into another knot (its nearest non-adjacent edges 0.043 D apart).
LOOSE = {"K12n77": DATA / "loose_12n77.txt", "K12a821": DATA / "loose_12a821.txt"}
COARSENED = DATA / "coarsened_12n77_192.npy"


def loose(name: str) -> np.ndarray:
    return np.loadtxt(LOOSE[name])


def trefoil(count: int, wobble: float = 0.0) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(count) / count
    s = s + wobble * np.sin(3.0 * s)  # unequal edges
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def identified(points: np.ndarray, name: str) -> bool:
    pytest.importorskip("snappy")
    from tools.knotdata import verify

    return verify.identify([np.asarray(points)], name, "hyperbolic")["ok"]


def counted_gap(points: np.ndarray, skip: int, diameter: float) -> float:
    """The least distance of the edge pairs a tube of this diameter counts: more than `skip` apart by index,
    or farther apart along the curve than pi D/2 plus the longest edge (measured here from scratch)."""
    n = len(points)
    lengths = np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1)
    start = np.concatenate([[0.0], np.cumsum(lengths)[:-1]])
    i, j = np.triu_indices(n, k=1)
    index_gap = np.minimum(j - i, n - (j - i))
    along = np.abs(start[j] - start[i])
    along = np.minimum(along, lengths.sum() - along)
    keep = (index_gap > 1) & ((index_gap > skip) | (along > 0.5 * np.pi * diameter + lengths.max()))
    return float(segment_gaps(points, i[keep], j[keep]).min())


# --- the spline --------------------------------------------------------------------------------------------

SPLINE_POLYGONS = {
    "trefoil, unequal edges": lambda: trefoil(40, 0.2),
    "12a821 file": lambda: loose("K12a821"),
    "four points": lambda: np.array([[0.0, 0.0, 0.0], [2.0, 0.0, 0.5], [2.0, 1.0, 0.0], [0.0, 3.0, -0.5]]),
}


@pytest.mark.parametrize("polygon", SPLINE_POLYGONS.values(), ids=SPLINE_POLYGONS.keys())
def test_spline_is_the_periodic_chord_length_spline(native, polygon):
    """The curve the respacing samples is the C2 periodic cubic spline with the chord-length parameter:
    SciPy's at the same parameters, and its arclength the library's own spline length."""
    interpolate = pytest.importorskip("scipy.interpolate")
    points = polygon()
    spline = tightening._Spline.through(points)
    closed = np.vstack([points, points[:1]])
    reference = interpolate.CubicSpline(spline.knots, closed, bc_type="periodic")
    sampled, parameters = spline.equal_arcs(97)
    extent = float(np.abs(points).max())
    # both solve the same well-conditioned cyclic system: they agree to rounding
    assert np.abs(sampled - reference(parameters)).max() < 1e-12 * extent
    speed = np.linalg.norm(reference(parameters, 1), axis=1)
    assert np.all(speed > 0.0)
    # consecutive samples are equally far apart along the spline (SciPy's own quadrature of its speed)
    integrate = pytest.importorskip("scipy.integrate")
    arcs = [integrate.quad(lambda t: np.linalg.norm(reference(t, 1)), a, b, epsabs=1e-13, epsrel=1e-11)[0]
            for a, b in zip(parameters[:8], parameters[1:9])]
    length = native.analyze_smooth_resolved_tube([points])["spline_length"]
    assert np.allclose(arcs, length / 97, rtol=1e-9)


@pytest.mark.parametrize("polygon", SPLINE_POLYGONS.values(), ids=SPLINE_POLYGONS.keys())
def test_spline_length_is_the_librarys(native, polygon):
    points = polygon()
    spline = tightening._Spline.through(points)
    fine, _ = spline.equal_arcs(20000)
    chords = float(np.linalg.norm(np.roll(fine, -1, axis=0) - fine, axis=1).sum())
    # the chords of 20000 samples fall short of the arc by about L (h kappa)^2 / 24
    assert chords == pytest.approx(native.analyze_smooth_resolved_tube([points])["spline_length"], rel=1e-6)


def test_spline_passes_through_every_vertex_and_turns_where_the_polygon_cuts():
    points = loose("K12a821")
    spline = tightening._Spline.through(points)
    at_vertices = spline.at(np.arange(len(points)), np.zeros(len(points)))
    assert np.abs(at_vertices - points).max() < 1e-12 * float(np.abs(points).max())
    assert tightening.spline_resample(points, 9)[0] == pytest.approx(points[0], abs=0.0)


@pytest.mark.parametrize("call,message", [
    (lambda: tightening.spline_resample(np.zeros((5, 2)), 8), "points: expected an (N, 3) array"),
    (lambda: tightening.spline_resample(trefoil(3), 8), "points: a closed polygon of at least 4 points"),
    (lambda: tightening.spline_resample(np.where(np.eye(6, 3) > 0, np.nan, trefoil(6)), 8),
     "points: every coordinate must be finite"),
    (lambda: tightening.spline_resample(trefoil(8), 3), "count: a whole number from 4 to 1000000"),
    (lambda: tightening.spline_resample(trefoil(8), 8.0), "count: a whole number from 4 to 1000000"),
    (lambda: tightening.spline_resample(trefoil(8), 10**7), "count: a whole number from 4 to 1000000"),
    (lambda: tightening.respaced(trefoil(8), True), "count: a whole number from 4 to 1000000"),
    (lambda: tightening.tighten_road(trefoil(48), 48, patience=0), "patience: a whole number from 1"),
    (lambda: tightening.tighten_road(trefoil(48), 48, tol=math.nan), "tol: a fraction in [0, 1)"),
    (lambda: tightening.tighten_road(trefoil(48), 48, tol=1.0), "tol: a fraction in [0, 1)"),
    (lambda: tightening.tighten_road(trefoil(48), 48, max_calls=0), "max_calls: a whole number from 1"),
    (lambda: tightening.tighten_road(np.zeros((6, 3)), 8), "points: the polygon has no tube thickness"),
], ids=["shape", "three points", "nan", "count 3", "count 8.0", "count 10^7", "count True", "patience 0", "tol nan",
        "tol 1",
        "max_calls 0", "no thickness"])
def test_arguments_are_refused_by_name(call, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)").replace("[", r"\[")):
        call()


# --- respacing -------------------------------------------------------------------------------------------


def after_calls(native, points: np.ndarray, count: int, calls: int) -> tuple[np.ndarray, int]:
    """`points` respaced to `count` vertices, scaled to D = 1 and tightened by `calls` calls of 100 steps:
    a polygon in contact whose edges have grown unequal, as the road holds it between calls."""
    start = tightening.respaced(points, count, hold=False)
    skip = start.skip
    polygon = start.points / start.diameter
    options = native.TighteningOptions()
    options.skip_neighbors = skip
    for _ in range(calls):
        polygon = np.array(native.resolved_tube_tighten(polygon, options).points)
    return polygon, skip


@pytest.mark.parametrize("source,count,calls", [
    ("4_1", 64, 3),
    ("K12a821", 144, 4),
], ids=["figure-eight 64", "12a821 144"])
def test_respacing_between_calls_holds_the_tube(native, source, count, calls):
    if source in LOOSE:
        points = loose(source)
    else:
        block = native.load_embedded_knot_block(source)
        points = np.array(native.evaluate_fourier_block(block, np.linspace(0.0, 2.0 * np.pi, 1024, endpoint=False)))
    polygon, skip = after_calls(native, points, count, calls)
    before = min(2.0 * native.resolved_tube_analyze(polygon, skip).thickness_rad,
                 counted_gap(polygon, skip, 1.0))
    turn = tightening.respaced(polygon, count, skip)
    assert turn is not None and turn.before == pytest.approx(before, rel=1e-12)
    new = turn.points
    # no pair of edges the new tube counts, and no vertex turn, thinner than the tube it came from
    # (measured from scratch: its own pairs and vertex radii)
    assert counted_gap(new, turn.skip, before) >= before * (1.0 - 1e-12)
    assert 2.0 * vertex_minrad(new) >= before * (1.0 - 1e-12)
    assert turn.moved < 0.5 * before
    edges = np.linalg.norm(np.roll(new, -1, axis=0) - new, axis=1)
    assert edges.max() < 1.5 * edges.min()  # equal edges again, up to the correction's moves
    # the same polygon resampled on itself at equal arclength cuts its corners into other strands' way
    cut = np.array(native.resample_closed_curve(polygon, len(new)))
    assert counted_gap(cut, tightening.tube_skip(cut), before) < before * 0.999


def test_a_coarsened_polygon_is_not_respaced_through_another_strand(native):
    """The fifth call's output of the old road on 12n77 (edges near 11 D): resampled at equal arclength on
    the polygon it is another knot; the respacing finds no way that holds the tube, and says so."""
    polygon = np.load(COARSENED)
    assert identified(polygon, "K12n77")
    cut = np.array(native.resample_closed_curve(polygon, 192))
    assert native.resolved_tube_analyze(cut, 2).min_dcsd < 0.05
    assert not identified(cut, "K12n77")
    for hold in (True, False):
        turn = tightening.respaced(polygon, 192, 2, hold=hold)
        assert turn is None or (identified(turn.points, "K12n77") and (not hold or turn.diameter >= turn.before))


def test_a_start_adds_vertices_where_the_spline_swings_wide(monkeypatch):
    """A rectangle 10 by 1 (D = 1, by its corners): the spline through its four corners swings 2.4 out from
    its long edges, more than half a diameter; through the rectangle with vertices added along its edges it
    follows them, and a start may take that (thinner at its corners, which a road rescales)."""
    rect = np.array([[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], [10.0, 1.0, 0.0], [0.0, 1.0, 0.0]])
    fine = tightening._subdivided(rect, 22.0 / 44)
    assert len(fine) == 44 and np.isin(rect, fine).all()
    on_edge = np.isin(fine[:, 0], [0.0, 10.0]) | np.isin(fine[:, 1], [0.0, 1.0])
    assert on_edge.all()  # every added vertex on an edge: the same curve
    start = tightening.respaced(rect, 44, hold=False)
    assert start is not None and len(start.points) == 44 and start.moved < 0.05
    assert tightening.respaced(rect, 44) is None  # between calls a thinner polygon is never taken
    monkeypatch.setattr(tightening, "_subdivided", lambda polygon, spacing: polygon)
    assert tightening.respaced(rect, 44, hold=False) is None


# --- the road --------------------------------------------------------------------------------------------


@pytest.mark.parametrize("name,count,calls,below", [
    ("K12n77", 192, 15, 0.6),
    ("K12a821", 144, 15, 0.8),
], ids=["12n77 at 192", "12a821 at 144"])
def test_road_keeps_the_knot_of_the_loose_coordinate_files(name, count, calls, below):
    """The road on the files whose old road coarsened them and lost the knot after 5 to 8 calls: the
    knot after every call, and L/D falling."""
    start = loose(name)
    file_rope = None
    seen = []

    def check(call: tightening.RoadCall, polygon: np.ndarray) -> None:
        assert call.vertices == count and identified(polygon, name), f"call {len(seen) + 1}"
        seen.append(call.ropelength)

    road = tightening.tighten_road(start, count, max_calls=calls, on_call=check)
    file_rope = len(start) and tightening.diameter(start, tightening.tube_skip(start))
    assert file_rope > 0.0
    assert len(seen) == calls and road.reason == "max_calls"
    assert seen[-1] < seen[0] and road.ropelength == min(seen)
    lengths = np.linalg.norm(np.roll(start, -1, axis=0) - start, axis=1).sum()
    assert road.ropelength < below * lengths / file_rope  # well below the file's own L/D


class FakeTightener:
    """resolved_tube_tighten replaced by a table of (reason, L/D) per call; the polygon comes back as given."""

    def __init__(self, outcomes):
        self.outcomes, self.calls = list(outcomes), 0

    def __call__(self, points, options):
        reason, rope = self.outcomes[min(self.calls, len(self.outcomes) - 1)]
        self.calls += 1
        steps = [None] * (100 if reason == "max_steps" else 3)
        return SimpleNamespace(points=np.asarray(points).tolist(), reason=reason, steps=steps,
                               metrics=SimpleNamespace(ropelength_diam=rope))


# the trefoil's start below is at L/D 23.97; every call's L/D is the fake's
@pytest.mark.parametrize("outcomes,respacing,ending,calls,respaced", [
    ([("max_steps", 23.0 - k) for k in range(10)], True, "max_calls", 10, []),
    ([("line_search_failed", 23.0)], False, "stalled", 1, []),
    ([("max_steps", 23.0), ("line_search_failed", 22.0), ("max_steps", 15.0)] + [("max_steps", 15.0)] * 20, True,
     "levelled", 7, [1, 3, 4, 5]),
    ([("max_steps", 23.0)] * 20, False, "levelled", 5, []),
    ([("max_steps", 23.0), ("max_steps", 22.99), ("max_steps", 22.0), ("zero_projected_gradient", 22.0)], False,
     "stalled", 4, []),
], ids=["falling", "stalled, no respacing holds", "a stall is respaced and goes on", "level",
        "a small fall is a level, a stall after it ends"])
def test_road_ends_when_it_levels_or_stalls(monkeypatch, outcomes, respacing, ending, calls, respaced):
    """Calls that lower L/D go on as they are; a call that stalls or levels is followed by a respacing,
    and a stall with none ends the road; the road ends when `patience` calls lowered the least L/D by
    less than `tol`, or at `max_calls`."""
    fake = FakeTightener(outcomes)
    monkeypatch.setattr(tightening._native, "resolved_tube_tighten", fake)
    asked = []

    def respace(points, count, skip=None, hold=True):
        if hold:
            asked.append(fake.calls - 1)
            if not respacing:
                return None
        points = np.asarray(points, dtype=float)
        skip = tightening.tube_skip(points)
        size = tightening.diameter(points, skip)
        return tightening.Respacing(points, skip, size, size, 0.0, False)

    monkeypatch.setattr(tightening, "respaced", respace)
    road = tightening.tighten_road(trefoil(48), 48, patience=4, max_calls=10)
    assert (road.reason, len(road.calls), fake.calls) == (ending, calls, calls)
    assert [k for k, call in enumerate(road.calls) if call.respaced] == respaced
    assert asked == (respaced if respacing else asked) and (respacing or ending != "stalled" or asked)
    assert road.ropelength == min(rope for _, rope in outcomes[:calls])


def test_road_never_hands_back_a_looser_polygon_than_its_input():
    """12n600's coordinate file at 144 vertices: its respaced start is looser (87.7) than the file (81.7)
    and the first calls stay above the file, so the file itself, scaled to D = 1, is what the road
    returns, and it says so."""
    given = np.loadtxt(Path(__file__).resolve().parents[2] / "resources/ideal/ideal_12_data/12n600.txt")
    road = tightening.tighten_road(given, 144, max_calls=1)
    skip = tightening.tube_skip(given)
    honest = np.linalg.norm(np.roll(given, -1, axis=0) - given, axis=1).sum() / tightening.diameter(given, skip)
    assert road.start_ropelength > road.input_ropelength + 5.0 and road.calls[0].ropelength > road.input_ropelength
    assert road.kept_input and road.ropelength == road.input_ropelength <= honest * (1.0 + 1e-12)
    assert np.allclose(road.points * tightening.diameter(given, skip), given, rtol=0.0, atol=1e-12 * np.abs(given).max())


def test_road_prefers_any_call_below_its_input(monkeypatch):
    """A call that gets below the input replaces it as the candidate, and `kept_input` goes."""
    monkeypatch.setattr(tightening._native, "resolved_tube_tighten",
                        FakeTightener([("max_steps", 30.0), ("max_steps", 1.0)]))
    road = tightening.tighten_road(trefoil(48), 48, max_calls=2)
    assert road.input_ropelength < 30.0 and road.ropelength == 1.0 and not road.kept_input
