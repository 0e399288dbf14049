"""The road around the tube tightener: repeated `resolved_tube_tighten` calls on a closed polygon, and the
respacing between them that keeps the knot and the tube.

The tightener holds the thickness of the polygon it is given and lets its edges grow unequal. A road of
calls therefore has to give the polygon equal edges again now and then, and to scale it back to tube
diameter D = 1 (the tightener's options are absolute lengths). Resampling at equal arclength along the
polygon itself cuts every corner: on a polygon whose edges are near D or longer, a cut corner brings
strands much closer than D, the rescale that follows makes every edge longer still, and the next cut is
deeper, until a chord passes through another strand and the knot is lost. Here the new vertices lie on the
chord-length periodic cubic spline through the polygon (the spline the library's smooth-tube measures
use), which turns round a corner instead of cutting it, and every respacing between calls is checked: it
is taken only where no pair of edges the tube counts comes closer than the thickness the polygon had and no
point moves by half the tube's diameter or more (below); otherwise it is tried with more vertices, and
where that fails too the road goes on without it.

Why half a diameter is safe: the respaced polygon Q and the polygon P before it are joined by moving every
point straight from where it is on P to where it is on Q. Two points that lie farther apart along a curve
than pi D/2 plus twice its longest edge are at least D apart on it (D its honest thickness, `diameter`),
so while no point moves by D/2 or more, those two stay apart all the way: no strand passes through a
strand far from it along the curve.

The README's "Tightening to the end" shows the road on the figure-eight; `benchmarks/bench_tighten.py
--road` measures it, and tools/knotdata finishes its loosest coordinate files with it.
"""

from __future__ import annotations

import math
import operator
import time
from collections.abc import Callable
from dataclasses import dataclass, field

import numpy as np
import numpy.typing as npt

from . import _native

__all__ = ["Respacing", "Road", "RoadCall", "diameter", "respaced", "spline_resample", "tighten_road",
           "tube_skip"]

Points = npt.NDArray[np.float64]

# 8-point Gauss-Legendre nodes and weights on [0, 1]. The speed of a cubic piece is smooth, and on a
# sixteenth of an interval (SPEED_PIECES) eight nodes integrate it far below what equal edges need.
_GAUSS_X, _GAUSS_W = np.polynomial.legendre.leggauss(8)
_GAUSS_X = 0.5 * (_GAUSS_X + 1.0)
_GAUSS_W = 0.5 * _GAUSS_W
SPEED_PIECES = 16
# the chord floor of the library's spline: coincident neighbours do not divide by zero
CHORD_FLOOR = 1e-12
# respacings between calls try these multiples of the vertex count, fewest first
MORE_VERTICES = (1.0, 1.5, 2.0)
# Vertex counts (and call counts) above this are refused: a tightener call grows about as the cube of
# the vertices, and the respacing's arrays as the count.
MAX_COUNT = 1_000_000
# A loose polygon needs its vertices moved by many diameters: the first trial step of a call is at least
# this fraction of the mean edge, never more than SAFE_STEP diameters (the tube is checked only where a
# step lands, and strands at least D apart whose points move less than D/2 cannot pass each other).
STEP_EDGE_FRACTION = 0.05
SAFE_STEP = 0.4


def _points(points: npt.ArrayLike, name: str = "points", least: int = 4) -> Points:
    array = np.array(points, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"{name}: expected an (N, 3) array of points, got shape {array.shape}")
    if len(array) < least:
        raise ValueError(f"{name}: a closed polygon of at least {least} points is needed, got {len(array)}")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name}: every coordinate must be finite")
    return array


def _count(count: int, name: str = "count", least: int = 4) -> int:
    try:
        whole = operator.index(count)
    except TypeError:
        whole = None
    if whole is None or isinstance(count, bool) or not least <= whole <= MAX_COUNT:
        raise ValueError(f"{name}: a whole number from {least} to {MAX_COUNT} is needed, got {count!r}")
    return whole


@dataclass(frozen=True)
class _Spline:
    """The C2 periodic cubic spline through `points` with the chord-length parameter: point i at
    knots[i], second derivatives `moments` at the knots (the library's periodic cubic spline)."""

    points: Points
    chords: npt.NDArray[np.float64]
    knots: npt.NDArray[np.float64]
    moments: Points

    @classmethod
    def through(cls, points: Points) -> _Spline:
        n = len(points)
        ahead = np.roll(points, -1, axis=0)
        chords = np.maximum(CHORD_FLOOR, np.linalg.norm(ahead - points, axis=1))
        knots = np.concatenate([[0.0], np.cumsum(chords)])
        behind = np.roll(chords, 1)
        slope = (ahead - points) / chords[:, None]
        rhs = 6.0 * (slope - np.roll(slope, 1, axis=0))
        # h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = rhs[i], indices mod n: a tridiagonal
        # system with two corner entries h[n-1], solved by elimination and a Sherman-Morrison correction
        corner = chords[-1]
        diagonal = 2.0 * (behind + chords)
        diagonal[0] -= corner
        diagonal[-1] -= corner
        lower = behind.copy()
        upper = chords.copy()
        fix = np.zeros(n)
        fix[0] = fix[-1] = corner
        y = rhs.copy()
        for i in range(1, n):
            m = -lower[i] / diagonal[i - 1]
            diagonal[i] += m * upper[i - 1]
            y[i] += m * y[i - 1]
            fix[i] += m * fix[i - 1]
        y[-1] /= diagonal[-1]
        fix[-1] /= diagonal[-1]
        for j in range(n - 1, 0, -1):
            y[j - 1] = (y[j - 1] - upper[j - 1] * y[j]) / diagonal[j - 1]
            fix[j - 1] = (fix[j - 1] - upper[j - 1] * fix[j]) / diagonal[j - 1]
        moments = y - np.outer(fix, (y[0] + y[-1]) / (1.0 + fix[0] + fix[-1]))
        return cls(points, chords, knots, moments)

    def at(self, interval: npt.NDArray[np.intp], b: npt.NDArray[np.float64], derivative: int = 0) -> Points:
        """Points (or first derivatives in the chord parameter) at fraction b of the intervals."""
        j = (interval + 1) % len(self.points)
        h = self.chords[interval][..., None]
        a, b = (1.0 - b)[..., None], b[..., None]
        p_i, p_j = self.points[interval], self.points[j]
        m_i, m_j = self.moments[interval], self.moments[j]
        if derivative == 0:
            return a * p_i + b * p_j + ((a**3 - a) * m_i + (b**3 - b) * m_j) * h**2 / 6.0
        return (p_j - p_i) / h + ((3.0 * b**2 - 1.0) * m_j - (3.0 * a**2 - 1.0) * m_i) * h / 6.0

    def equal_arcs(self, count: int) -> tuple[Points, npt.NDArray[np.float64]]:
        """`count` points at equal arclength of the spline from point 0, and their chord parameters."""
        n = len(self.points)
        starts = np.arange(SPEED_PIECES) / SPEED_PIECES
        nodes = starts[:, None] + _GAUSS_X[None, :] / SPEED_PIECES
        interval = np.broadcast_to(np.arange(n)[:, None, None], (n, SPEED_PIECES, len(_GAUSS_X)))
        speed = np.linalg.norm(self.at(interval, np.broadcast_to(nodes, interval.shape), 1), axis=-1)
        pieces = ((speed @ _GAUSS_W) * (self.chords[:, None] / SPEED_PIECES)).ravel()
        arc = np.concatenate([[0.0], np.cumsum(pieces)])
        targets = np.arange(count) * (arc[-1] / count)
        piece = np.clip(np.searchsorted(arc, targets, side="right") - 1, 0, len(pieces) - 1)
        # within a piece (1/16 of an interval) the speed is nearly constant: arclength is nearly linear
        # there, and two Newton steps on the arclength from the piece's start settle the rest
        within = (targets - arc[piece]) / np.where(pieces[piece] > 0.0, pieces[piece], 1.0)
        interval_of, piece_in = np.divmod(piece, SPEED_PIECES)
        b0 = piece_in / SPEED_PIECES
        b = b0 + within / SPEED_PIECES
        h = self.chords[interval_of]
        for _ in range(2):
            nodes_b = b0[:, None] + (b - b0)[:, None] * _GAUSS_X[None, :]
            rows = np.broadcast_to(interval_of[:, None], nodes_b.shape)
            speed_at = np.linalg.norm(self.at(rows, nodes_b, 1), axis=-1)
            covered = arc[piece] + (speed_at @ _GAUSS_W) * (b - b0) * h
            speed_b = np.linalg.norm(self.at(interval_of, b, 1), axis=-1)
            b = np.clip(b + (targets - covered) / np.where(speed_b > 0.0, speed_b * h, 1.0), b0,
                        b0 + 1.0 / SPEED_PIECES)
        parameters = self.knots[interval_of] + b * h
        return self.at(interval_of, b), parameters


def spline_resample(points: npt.ArrayLike, count: int) -> Points:
    """`count` points at equal arclength along the C2 periodic cubic spline through the closed polygon
    `points` (N >= 4, the first point not repeated), parameterised by chord length, from point 0 on.

    The spline passes through every vertex and turns round a corner where `resample_closed_curve`, which
    places the points on the polygon itself, cuts it."""
    return _Spline.through(_points(points)).equal_arcs(_count(count))[0]


def tube_skip(points: npt.ArrayLike) -> int:
    """The skip 1 + (pi/2) N D / L of a polygon of N nearly equal edges: the index span of half a turn
    at the tightest bend a tube of diameter D allows, D measured under the skip itself (a fixed point
    from 2, at most six passes). At most N // 4."""
    polygon = _points(points, least=3)
    n = len(polygon)
    skip = 2
    for _ in range(6):
        tube = _native.resolved_tube_analyze(polygon, skip)
        span = 0.5 * math.pi * n * 2.0 * tube.thickness_rad / tube.length if tube.length > 0.0 else math.nan
        if not math.isfinite(span):
            break  # no length or no thickness: no span to measure
        wanted = max(2, min(n // 4, round(1 + span)))
        if wanted == skip:
            break
        skip = wanted
    return skip


def _segment_distances(p: Points, u: Points, q: Points, v: Points) -> npt.NDArray[np.float64]:
    """Least distances of the segments p + s u and q + t v, s, t in [0, 1], row by row."""
    w = p - q
    a = np.einsum("ij,ij->i", u, u)
    b = np.einsum("ij,ij->i", u, v)
    c = np.einsum("ij,ij->i", v, v)
    d = np.einsum("ij,ij->i", u, w)
    e = np.einsum("ij,ij->i", v, w)
    den = a * c - b * b
    with np.errstate(divide="ignore", invalid="ignore"):
        s = np.where(den > 1e-14 * a * c, (b * e - c * d) / den, 0.0)
    s = np.clip(s, 0.0, 1.0)
    t = np.clip((b * s + e) / np.where(c > 0.0, c, 1.0), 0.0, 1.0)
    s = np.clip((b * t - d) / np.where(a > 0.0, a, 1.0), 0.0, 1.0)
    gaps: npt.NDArray[np.float64] = np.linalg.norm(w + s[:, None] * u - t[:, None] * v, axis=1)
    return gaps


def _window_gap(polygon: Points, skip: int, diameter: float) -> float:
    """The least distance of two edges at most `skip` apart by index (which the polygon tube analysis
    leaves out) whose start vertices lie farther apart along the curve, the shorter way round, than
    pi D/2 plus the longest edge; inf when there are none. The tightener holds these pairs apart too."""
    n = len(polygon)
    edges = np.roll(polygon, -1, axis=0) - polygon
    lengths = np.linalg.norm(edges, axis=1)
    total = float(lengths.sum())
    start = np.concatenate([[0.0], np.cumsum(lengths)])[:-1]
    reach = 0.5 * math.pi * diameter + float(lengths.max())
    least = math.inf
    for gap in range(2, min(skip, n // 2) + 1):
        i = np.arange(n)
        j = (i + gap) % n
        along = np.abs(start[j] - start[i])
        far = np.minimum(along, total - along) > reach
        if np.any(far):
            i, j = i[far], j[far]
            least = min(least, float(_segment_distances(polygon[i], edges[i], polygon[j], edges[j]).min()))
    return least


def diameter(points: npt.ArrayLike, skip: int) -> float:
    """The polygon's honest tube diameter: twice the library's thickness under `skip`, or less where two
    edges inside the skip but far apart along the curve (see `_window_gap`) are nearer than that."""
    polygon = _points(points, least=3)
    thickness = 2.0 * _native.resolved_tube_analyze(polygon, skip).thickness_rad
    return min(thickness, _window_gap(polygon, skip, thickness))


def _largest_move(before: Points, after: Points, parameters: npt.NDArray[np.float64]) -> float:
    """How far any point moves when every point goes straight from the closed polygon `before` (point
    at chord parameter t) to the closed polygon `after` (vertex k at parameters[k], linear between):
    both are linear between the union of their vertex parameters, so the largest move is at one of those."""
    n = len(before)
    lengths = np.linalg.norm(np.roll(before, -1, axis=0) - before, axis=1)
    knots = np.concatenate([[0.0], np.cumsum(lengths)])
    period = knots[-1]
    grid = np.union1d(knots[:-1], parameters)

    def on(polygon: Points, at: npt.NDArray[np.float64], grid_t: npt.NDArray[np.float64]) -> Points:
        closed_t = np.concatenate([at, [period + at[0]]])
        closed = np.vstack([polygon, polygon[:1]])
        t = np.where(grid_t < at[0], grid_t + period, grid_t)
        k = np.clip(np.searchsorted(closed_t, t, side="right") - 1, 0, len(polygon) - 1)
        span = closed_t[k + 1] - closed_t[k]
        f = np.where(span > 0.0, (t - closed_t[k]) / np.where(span > 0.0, span, 1.0), 0.0)
        at_grid: Points = closed[k] + f[:, None] * (closed[k + 1] - closed[k])
        return at_grid

    return float(np.linalg.norm(on(after, parameters, grid) - on(before, knots[:n], grid), axis=1).max())


def _polygon_length(polygon: Points) -> float:
    return float(np.linalg.norm(np.roll(polygon, -1, axis=0) - polygon, axis=1).sum())


def _subdivided(polygon: Points, spacing: float) -> Points:
    """The closed polygon with each edge cut into equal pieces no longer than `spacing`: the same curve,
    and the same chord-length parameter, with more vertices."""
    if not spacing > 0.0:
        return polygon  # a polygon of no length: nothing to cut
    ahead = np.roll(polygon, -1, axis=0)
    lengths = np.linalg.norm(ahead - polygon, axis=1)
    pieces = np.maximum(1, np.ceil(lengths / spacing)).astype(np.intp)
    edge = np.repeat(np.arange(len(polygon)), pieces)
    fraction = (np.arange(len(edge)) - np.repeat(np.cumsum(pieces) - pieces, pieces)) / pieces[edge]
    fine: Points = polygon[edge] + fraction[:, None] * (ahead[edge] - polygon[edge])
    return fine


@dataclass(frozen=True)
class Respacing:
    """A polygon respaced at equal arclength along the spline through another.

    `points` the new polygon (unscaled), `skip` its tube skip, `diameter` its honest tube diameter under
    that skip, `before` the honest diameter of the polygon it came from, `moved` the largest distance a
    point moves from the old polygon to the new one, and `corrected` whether the library's thickness
    correction moved vertices apart to hold the diameter."""

    points: Points
    skip: int
    diameter: float
    before: float
    moved: float
    corrected: bool


def respaced(points: npt.ArrayLike, count: int, skip: int | None = None, hold: bool = True) -> Respacing | None:
    """The closed polygon `points` respaced to `count` vertices at equal arclength along the periodic
    cubic spline through it, or None where that cannot be done safely.

    `skip` is the polygon's own tube skip (by default `tube_skip`). With `hold` (respacing between
    tightener calls) no pair of edges the new tube counts may come closer than the polygon's honest
    diameter: where the spline brings some nearer, the library's thickness correction
    (`ResolvedTubeTightener.correct_thickness`, Newton steps on the offending contacts) moves them
    back apart. Either way no point may move by half a diameter or more (see the module's doc string).
    A count that fails is tried again with 1.5 and 2 times the vertices; without `hold`, then along the
    spline through the polygon with vertices added along its edges (no edge longer than the new ones),
    which follows it more closely. None when all fail.
    """
    polygon = _points(points)
    count = _count(count)
    own_skip = tube_skip(polygon) if skip is None else int(skip)
    before = diameter(polygon, own_skip)
    splines = [_Spline.through(polygon)]
    if not hold:
        # Round a long edge's ends the spline swings wide; through the polygon with vertices added along
        # its edges (the same curve) it follows the polygon closely and turns round its corners within
        # an edge of the new polygon. Such a start is thinner at its corners, which the road rescales.
        splines.append(_Spline.through(_subdivided(polygon, _polygon_length(polygon) / count)))
    for spline, factor in [(spline, factor) for spline in splines for factor in MORE_VERTICES]:
        new, parameters = spline.equal_arcs(math.ceil(factor * count))
        new_skip = tube_skip(new)
        now = diameter(new, new_skip)
        corrected = False
        if hold and now < before:
            options = _native.TighteningOptions()
            options.skip_neighbors = new_skip
            new = np.array(_native.ResolvedTubeTightener.correct_thickness(new, 0.5 * before, options))
            now = diameter(new, new_skip)
            corrected = True
        if not (math.isfinite(now) and now > 0.0) or (hold and not now >= before):
            continue
        moved = _largest_move(polygon, new, parameters)
        if moved < 0.5 * max(before, now):
            return Respacing(new, new_skip, now, before, moved, corrected)
    return None


@dataclass(frozen=True)
class RoadCall:
    """One tightener call of a road: L/D after it (the tightener's own measure under `skip`), its
    `reason`, the steps it made, the polygon's vertices and skip, whether the polygon was respaced after
    it, and the seconds it took."""

    ropelength: float
    reason: str
    steps: int
    vertices: int
    skip: int
    respaced: bool
    seconds: float


@dataclass
class Road:
    """The end of a road: the least-L/D polygon of its candidates (`points`: D within the tightener's
    thickness floor of 1 under `skip`), that L/D, every call, and why the road ended: "levelled" (the
    last `patience` calls lowered the least L/D by less than the tolerance), "stalled" (a call could make
    no step and no respacing held the tube), or "max_calls".

    The candidates are the polygon the road was given (scaled to D = 1, at its own vertex count), the
    respaced start and what every call left, so a road never hands back a larger L/D than its input's,
    `input_ropelength`. `kept_input` says that no call got below it: `points` is then the input itself,
    scaled, which may have another vertex count than the road's."""

    points: Points
    skip: int
    ropelength: float
    reason: str
    start_ropelength: float
    calls: list[RoadCall] = field(default_factory=list)
    input_ropelength: float = math.inf
    kept_input: bool = False


def _unit(polygon: Points, skip: int) -> tuple[Points, int]:
    """The polygon scaled to honest diameter 1 under `skip`, the skip raised first where the polygon has
    grown tighter than it means (1 + (pi/2) N D / L)."""
    scaled = polygon / diameter(polygon, skip)
    tube = _native.resolved_tube_analyze(scaled, skip)
    wanted = max(2, min(len(polygon) // 4, round(1 + 0.5 * math.pi * len(polygon) / tube.ropelength_diam)))
    if wanted > skip:
        skip = wanted
        scaled = scaled / diameter(scaled, skip)
    return scaled, skip


def _options_copy(options: _native.TighteningOptions | None) -> _native.TighteningOptions:
    fresh = _native.TighteningOptions()
    if options is not None:
        for name, value in vars(type(options)).items():
            if isinstance(value, property) and value.fset is not None:
                setattr(fresh, name, getattr(options, name))
    return fresh


def tighten_road(points: npt.ArrayLike, count: int | None = None, options: _native.TighteningOptions | None = None,
                 patience: int = 15, tol: float = 1e-3, max_calls: int = 500,
                 on_call: Callable[[RoadCall, Points], None] | None = None) -> Road:
    """Tighten the closed polygon `points` by repeated `resolved_tube_tighten` calls until L/D levels off.

    The start is `points` respaced to `count` vertices (by default as many as it has) along the spline
    (`respaced` without `hold`: its thickness is measured afresh) and scaled to D = 1; where that is not
    safe, `points` as they are. Each call runs `options` (default `TighteningOptions()`: 100 steps) with
    the polygon's skip and a first trial step of 5 % of the mean edge while that is more than the
    options' own `max_step_size` (at most 0.4 D). The polygon goes on as the call left it while calls
    lower L/D; a call that stalls (any reason but "max_steps") or lowers L/D by less than `tol` of it is
    followed by a respacing that holds the tube (`respaced`), and a stalled call with no such respacing
    ends the road. The road ends "levelled" when the last `patience` calls lowered the least L/D by less
    than `tol` of it, or at `max_calls`. `on_call(call, polygon)` sees every call and the polygon it
    left (D = 1) before anything else happens to it. The road hands back the least L/D of the input
    itself (scaled to D = 1), the start and every call: never a looser polygon than it was given
    (`Road.kept_input` says when the input stayed the least).
    """
    polygon = _points(points)
    count = len(polygon) if count is None else _count(count)
    patience = _count(patience, "patience", 1)
    if not 0.0 <= tol < 1.0:
        raise ValueError(f"tol: a fraction in [0, 1) is needed, got {tol!r}")
    max_calls = _count(max_calls, "max_calls", 1)
    run = _options_copy(options)
    base_step = run.max_step_size
    given, given_skip = polygon, tube_skip(polygon)
    given_thick = diameter(given, given_skip) > 0.0
    if given_thick:
        given, given_skip = _unit(given, given_skip)
    given_rope = _native.resolved_tube_analyze(given, given_skip).ropelength_diam if given_thick else math.inf
    start = respaced(polygon, count, hold=False)
    if start is not None:
        polygon, skip = _unit(start.points, start.skip)
    elif given_thick:
        polygon, skip = given, given_skip
    else:
        raise ValueError("points: the polygon has no tube thickness to hold (edges meet or vanish)")
    start_rope = _native.resolved_tube_analyze(polygon, skip).ropelength_diam
    road = Road(polygon, skip, start_rope, "max_calls", start_rope, input_ropelength=given_rope)
    if given_rope < start_rope:
        # the respaced start is looser than what the caller gave (a coarse or uneven respacing): the input
        # stays the candidate to beat
        road.points, road.skip, road.ropelength, road.kept_input = given, given_skip, given_rope, True
    history: list[float] = []
    while len(road.calls) < max_calls:
        began = time.perf_counter()
        run.skip_neighbors = skip
        mean_edge = float(np.linalg.norm(np.roll(polygon, -1, axis=0) - polygon, axis=1).mean())
        run.max_step_size = min(SAFE_STEP, max(base_step, STEP_EDGE_FRACTION * mean_edge))
        result = _native.resolved_tube_tighten(polygon, run)
        after = np.array(result.points)
        rope = result.metrics.ropelength_diam
        before = history[-1] if history else start_rope
        stalled = result.reason != "max_steps"
        level = before - rope < tol * rope
        history.append(rope)
        if rope < road.ropelength:
            road.points, road.skip, road.ropelength, road.kept_input = after, skip, rope, False
        levelled = len(history) > patience and min(history[-patience:]) > (1.0 - tol) * min(history[:-patience])
        last = levelled or len(history) >= max_calls
        turn = respaced(after, count, skip) if (stalled or level) and not last else None
        call = RoadCall(rope, result.reason, len(result.steps), len(after), skip, turn is not None,
                        time.perf_counter() - began)
        road.calls.append(call)
        if on_call is not None:
            on_call(call, after)
        if levelled:
            road.reason = "levelled"
            break
        if last:
            break
        if turn is not None:
            polygon, skip = _unit(turn.points, turn.skip)
        elif stalled:
            road.reason = "stalled"
            break
        else:
            polygon, skip = _unit(after, skip)
    return road
