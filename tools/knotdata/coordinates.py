"""The twelve-crossing coordinate files, resources/ideal/ideal_12_data/<id>.txt, made as a resumable batch.

Every prime knot of twelve crossings in the knot tables shipped with snappy (1288 alternating,
888 non-alternating) gets one closed polygon, written one vertex per line. A knot is made alone
(`make`), so the batch runs in worker processes in any order and gives the same files; each finished
knot, verified or failed, is kept as one JSON file in `coordinate_cache/`, named by a hash of what
determines it, so that a run stopped by a time limit or by Ctrl-C resumes where it stopped, and the
files and the report are rewritten from the cache in seconds.

The polygon of a knot is the tight polygon of the tightening stage (`tighten.stage`) where its cache
holds a finished, identified one for the knot's start, else the relaxed start itself: the closure of
the table diagram's braid word relaxed by the self-repelling flow, resampled to equal arc length with
its close approaches opened (the stage's own first step). Either way it is scaled so that the
library's polygon tube analysis gives it tube diameter 1, reflected in z = 0 when its diagram is the
mirror of the table's, written, read back, and identified on the numbers as written. The fixed
ladder of attempts is: each of the first three rotations of the braid word, and for each the vertex
count that grows with the word, then the largest count.

    python -m tools.knotdata.coordinates             fill the cache, write the files and the report
    python -m tools.knotdata.coordinates --check     rewrite into a temporary folder from the cache, compare
    python -m tools.knotdata.coordinates --tighten   run the tightening stage for the knots (resumable)
"""

from __future__ import annotations

import argparse
import filecmp
import hashlib
import json
import math
import multiprocessing
import os
import signal
import sys
import tempfile
import time
from functools import lru_cache
from pathlib import Path
from typing import NamedTuple

import numpy as np

from . import curves, formats, geometry, ideal, tighten

ROOT = Path(__file__).resolve().parents[2]
CACHE = Path(__file__).resolve().parent / "coordinate_cache"
FOLDER = "resources/ideal/ideal_12_data"
REPORT = "tools/knotdata/coordinate_report.md"
# bump when anything below changes what an entry holds: old entries then stop matching
VERSION = 5
RELAX_STEPS = 600
ROTATIONS = (0, 1, 2)
MIN_VERTICES, MAX_VERTICES = 88, 160
VERTICES_PER_LETTER = 6
# Edges of a written polygon more than two apart stay at least this far apart, in tube diameters or,
# where edges are shorter than D (tight polygons), in edge lengths. The polygon's thickness counts
# only edges more than `skip` apart; nearer ones could still cross.
MIN_EDGE_GAP = 0.5
FOLDED = "non-adjacent edges"  # how `attempt` refuses a polygon below MIN_EDGE_GAP
DEFAULT_WORKERS = 3  # the machine is shared
# The tightening ladder (tighten.stage rounds): one round at the fewest vertices that are still the
# knot (48 or more, tighten.FIRST_COUNTS), run until L/D levels off; a second round of 144 vertices
# only where the first ended above PAY_FROM. On the eleven- and twelve-crossing knots a further round
# lowers L/D by 1 to 3 % at several times the cost, so it pays only where the first left the curve loose.
# Where both leave the curve loose, a last round starts afresh (`third_start`). The entry key does not
# hold these: a change that alters entries bumps VERSION.
FIRST_ROUNDS = (48,)
MORE_ROUNDS = (48, 144)
PAY_FROM = 80.0
# A second round still above this was cut short by its step cap while loose (its start had to be
# opened from a tangle, or round 1 could make no step): it goes on as a start of its own.
LOOSE_FROM = 150.0
# The table's goal: no file above this L/D. The report says why a file is.
GOAL_MAX = 250.0
# The ladder's last step (tighten.road): where its least L/D is above ROAD_FROM (the table's goal for
# its 95th percentile), or its least round stalled (the line search found no step, or strands inside
# the skip touched) or folded inside the skip (its file would be unfolded, at a cost in L/D), that
# polygon goes on along the road until L/D levels off. A road that stalls (no respacing between calls
# holds the tube) or levels off above ROAD_FROM is a start again: the next leg respaces its polygon
# afresh (the tube measured anew) at ROAD_VERTICES' most vertices, up to ROAD_LEGS legs, while a leg
# lowers L/D by LEG_GAIN or more. Where the last leg still ends above NEW_START_FROM (the goal for
# every file) the polygon is jammed: every edge in contact, a critical point of the tightener that no
# further step leaves. The ladder of the next braid rotation (another start) is then run too, and the
# least L/D that verifies is written.
ROAD_FROM = 68.3
NEW_START_FROM = 82.0
STALLS = ("line_search_failed", "skip_window_contact", "zero_projected_gradient")
ROAD_LEGS = 3
LEG_GAIN = 0.01
# A round of the ladder ends when 100 steps lower L/D by less than this fraction: five times the
# database's tolerance, which halves the steps of a twelve-crossing knot for about 2 % of its L/D.
LEVEL_TOL = 1e-3
# A written polygon's D is honest: no two edges farther apart along the curve than pi D/2 plus the
# longest edge are closer than D (geometry.far_pair_gap), up to the rounding of the written numbers:
# seven significant digits move a coordinate by up to 5e-7 of the largest, a distance by up to about
# WRITTEN_TOL of it.
WRITTEN_TOL = 2e-6
# The tube radius of a tight polygon can be set by a bend between short edges, where the rounding
# moves the radius by far more than a distance (up to 1e-3 where an edge is D/100 long). D of the
# written numbers is held to BEND_TOL plus WRITTEN_TOL of the largest coordinate: the polygon is
# scaled again by the written D, then by that nudged by a few 1e-7, which rounds the numbers anew,
# until one scale's written numbers have D = 1 to that tolerance.
BEND_TOL = 1e-5
RESCALES = 100
# The report names the files whose D a vertex's turn sets alone: every pair of edges that D counts is
# more than this fraction farther apart. Elsewhere a pair is within it (in a tight polygon bends and
# contacts mostly meet D together).
TURN_MARGIN = 0.01


@lru_cache(maxsize=1)
def table_names() -> tuple[str, ...]:
    """K12a1 ... K12a1288, K12n1 ... K12n888: the twelve-crossing knots of snappy's tables."""
    import snappy

    names = [m.name() for m in snappy.HTLinkExteriors(knots_vs_links="knots", crossings=12)]
    return tuple(sorted(names, key=lambda n: (n[:4], int(n[4:]))))


def file_id(name: str) -> str:
    return name[1:]  # "K12a457" -> "12a457"


def vertex_ladder(letters: int) -> list[int]:
    first = min(MAX_VERTICES, max(MIN_VERTICES, VERTICES_PER_LETTER * letters))
    return sorted({first, MAX_VERTICES})


def entry_key(name: str) -> str:
    inputs = {"version": VERSION, "knot": name, "relax_steps": RELAX_STEPS, "rotations": list(ROTATIONS),
              "vertices": [MIN_VERTICES, MAX_VERTICES, VERTICES_PER_LETTER], "min_edge_gap": MIN_EDGE_GAP,
              "open_target": tighten.OPEN_TARGET, "stage_version": tighten.STAGE_VERSION,
              "ladder": [list(FIRST_ROUNDS), list(MORE_ROUNDS), PAY_FROM, LEVEL_TOL],
              "road": [ROAD_FROM, NEW_START_FROM, list(STALLS), "folds", ROAD_LEGS, LEG_GAIN, tighten.ROAD_VERSION],
              "written_tol": WRITTEN_TOL}
    return hashlib.sha256(json.dumps(inputs, sort_keys=True).encode()).hexdigest()[:24]


def entry_path(name: str, cache_dir: Path) -> Path:
    return cache_dir / f"{name}.{entry_key(name)}.json"


def stage_path(name: str, stage_key: str) -> Path:
    return tighten.cache_path(name, stage_key, tighten.CACHE)


def read_entry(name: str, cache_dir: Path) -> dict | None:
    """The knot's entry when it is current: an entry that a round of the tightening stage has since
    superseded (its `stage_key`: the next round of the ladder, for a tight entry still waiting for it)
    is not, unless making its successor ended in a fault (`fault`): the knot keeps its file until a
    run gets through. A relaxed entry is made anew by `tighten_one` as soon as its first round is done."""
    path = entry_path(name, cache_dir)
    if not path.exists():
        return None
    entry = json.loads(path.read_text(encoding="utf-8"))
    if entry.get("stage_key") and stage_path(name, entry["stage_key"]).exists() and fault(name, cache_dir) is None:
        return None
    return entry


def write_entry(entry: dict, cache_dir: Path) -> None:
    # points as repr of the doubles (json does that), so they read back bit for bit
    tighten.write_bytes(entry_path(entry["knot"], cache_dir),
                        (json.dumps(entry, sort_keys=True, separators=(",", ":")) + "\n").encode("utf-8"))


# ---------------------------------------------------------------------------------------------
# One knot
# ---------------------------------------------------------------------------------------------

@lru_cache(maxsize=4)
def start_polygon(name: str, rotation: int) -> np.ndarray:
    start = curves.relaxed_braid(name, rotation, RELAX_STEPS)[0]
    start.flags.writeable = False  # shared by the callers of this cache
    return start


def ladder(name: str, start: np.ndarray, accept=None, compute: bool = True) -> tuple[list[dict], str | None]:
    """The tightening ladder on `start`: (the results of its rounds so far, the stage key of the round it
    still waits for or None). Its rounds (`ladder_rounds`), then, where their least L/D is above
    ROAD_FROM, that round stalled or its polygon folds (`goes_on`), the legs of the road from that
    polygon (`tighten.road`): each a result of its own whose rounds are those of the polygon it started
    from and the leg's."""
    results, awaited = ladder_rounds(name, start, accept, compute)
    kept = ranked(results)
    if awaited is not None or not kept or not goes_on(kept[0]):
        return results, awaited
    before, vertices = kept[0], None
    for leg in range(ROAD_LEGS):
        went = tighten.road(name, before["points"], vertices, accept=accept, compute=compute)
        if went is None:
            return results, tighten.road_key(name, before["points"], vertices)
        result = {"points": went["points"], "rounds": before["rounds"] + [dict(went["fact"], start="road")],
                  "ropelength": went["ropelength"], "skip": went["skip"], "key": went["key"], "lost": went["lost"]}
        results = results + [result]
        again = went["ropelength"] > ROAD_FROM or went["fact"]["reason"] == "stalled"
        if result["lost"] or not again or (leg and went["ropelength"] > (1.0 - LEG_GAIN) * before["ropelength"]):
            break
        before, vertices = result, tighten.ROAD_VERTICES[-1]
    return results, None


def goes_on(result: dict) -> bool:
    """Whether a ladder result goes on along the road: L/D above ROAD_FROM, its last round stalled, or
    its polygon folded inside the skip."""
    return result["ropelength"] > ROAD_FROM or result["rounds"][-1].get("reason") in STALLS \
        or folds(result["points"])


def folds(points: np.ndarray) -> bool:
    """Whether edges more than two apart come closer than a written file allows (`attempt`: MIN_EDGE_GAP
    diameters, or edge lengths where edges are shorter than D), on a polygon of D near 1."""
    points = np.asarray(points, float)
    gap = geometry.min_nonlocal_segment_distance(points, 2)
    return gap < MIN_EDGE_GAP * min(1.0, geometry.polygon_length(points) / len(points))


def ladder_rounds(name: str, start: np.ndarray, accept=None, compute: bool = True) -> tuple[list[dict], str | None]:
    """The tightening ladder's rounds on `start`: (the results of its rounds so far, the stage key of the
    round it still waits for or None).

    Round 1 is FIRST_ROUNDS; where it ends above PAY_FROM, round 2 is MORE_ROUNDS, always through round
    1's own stage so that it starts from that cached round whichever road reaches it. A round 1 finer
    than round 2 (a start no coarser resampling keeps) takes few steps, and resampling its polygon to
    round 2's count can cut a strand through another or open close approaches that cost more than they
    gain: where both leave L/D above PAY_FROM, round 1's polygon decimated to round 2's count (which
    keeps the knot) is tightened as a start of its own (`third_start`). A later round can be looser, or
    lose the knot, or its polygon fail a check of the written file that an earlier one passes, so every
    result is kept (`ranked` orders them). With compute=False only the cache is read: ([], None) while
    round 1 is missing.
    """
    first = tighten.stage(name, start, FIRST_ROUNDS, accept=accept, compute=compute, level_tol=LEVEL_TOL)
    if first is None:
        return [], None
    if first["lost"] or first["ropelength"] <= PAY_FROM:
        return [first], None
    more = tighten.stage(name, start, MORE_ROUNDS, accept=accept, compute=compute, level_tol=LEVEL_TOL)
    if more is None:
        return [first], tighten.round_key(name, start, MORE_ROUNDS, LEVEL_TOL)
    how, again_start = third_start(first, more, ranked([first, more])[0])
    if again_start is None:
        return [first, more], None
    rounds = (MORE_ROUNDS[-1],)
    again = tighten.stage(name, again_start, rounds, accept=accept, compute=compute, level_tol=LEVEL_TOL)
    if again is None:
        return [first, more], tighten.round_key(name, again_start, rounds, LEVEL_TOL)
    before = first if how == "decimated" else more
    marked = [dict(fact, start=how) for fact in again["rounds"]]
    return [first, more, dict(again, rounds=before["rounds"] + marked)], None


def ranked(results: list[dict]) -> list[dict]:
    """The results that kept the knot, least L/D first (the earlier round first on a tie)."""
    return sorted((r for r in results if not r["lost"]), key=lambda r: r["ropelength"])


def third_start(first: dict, more: dict, best: dict) -> tuple[str, np.ndarray | None]:
    """The start of the ladder's last round, tightened on its own with a first round's step budget:
    round 1's polygon decimated to round 2's count where round 1 was finer and L/D is still above
    PAY_FROM; round 2's polygon, where it kept the knot and L/D is still above LOOSE_FROM; else none.
    Round 1's own polygon is never started again: that would repeat round 1."""
    if first["rounds"][0]["vertices"] > MORE_ROUNDS[-1] and best["ropelength"] > PAY_FROM:
        return "decimated", decimate(first["points"], MORE_ROUNDS[-1])
    if not more["lost"] and best["ropelength"] > LOOSE_FROM:
        return "continued", more["points"]
    return "", None


def to_unit_diameter(points: np.ndarray, skip: int | None = None) -> tuple[np.ndarray, int]:
    """`to_unit_tube`, then scaled further where edges the skip leaves out are closer than the tube's
    diameter, so that D = 1 holds for every pair (geometry.far_pair_gap)."""
    pts, skip = to_unit_tube(points, skip)
    for _ in range(8):  # the gap's pair set shrinks as the polygon grows: a few passes settle it
        gap = geometry.far_pair_gap(pts, 1.0)
        if gap >= 1.0:
            break
        pts = pts / gap
    return pts, skip


def to_unit_tube(points: np.ndarray, skip: int | None = None) -> tuple[np.ndarray, int]:
    """The polygon centred and scaled to tube diameter 1 under `skip`, by default the skip
    1 + (pi/2) N D / L."""
    from tolvane import _native, tightening

    pts = np.asarray(points, float) - np.mean(points, axis=0)
    skip = tightening.tube_skip(pts) if skip is None else skip
    return tighten.scaled_to_unit(pts, skip, _native), skip


def written(name: str, points: np.ndarray) -> tuple[str, np.ndarray]:
    text = ideal.coordinate_text(file_id(name), points)
    return text, formats.read_coordinates(text)


def attempt(name: str, points: np.ndarray, kind: str, skip: int | None = None) -> dict:
    """Scale, orient, write and verify one candidate polygon; "ok" says whether it may be written.

    `skip` is the tightening stage's own for a tight polygon: its edges have grown unequal, and the
    skip found afresh from equal edges (1 + (pi/2) N D / L, from 2 up) stops at 2 where short edges
    round a bend bound the thickness under it, which would shrink the tube to those chords. The
    stage held D under its skip and, by the tightener, for every pair inside it farther apart along
    the curve than pi D/2 plus an edge; the far-pair check below verifies that again."""
    from tolvane import _native, tightening

    from . import verify

    pts, _ = to_unit_diameter(points, skip)
    text, back = written(name, pts)
    skip = tightening.tube_skip(back) if skip is None else skip
    for nudge in range(RESCALES):
        diameter = written_diameter(back, skip)[0]
        if abs(diameter - 1.0) <= diameter_tol(back):
            break
        pts = pts / diameter * (1.0 + 1e-7 * nudge)
        text, back = written(name, pts)
    table = curves.table_link(name)
    chirality = verify.mirror_image([back], table)
    reflected = chirality["verdict"] == "mirror"
    if reflected:
        pts = pts * np.array([1.0, 1.0, -1.0])
        text, back = written(name, pts)
        chirality = verify.mirror_image([back], table)
    check = verify.identify([back], name, kind)
    gap = geometry.min_nonlocal_segment_distance(back, 2)
    diameter, ropelength, far_gap = written_diameter(back, skip)
    facts = {"points": pts, "check": check["check"], "mirror": {"verdict": chirality["verdict"], "by": chirality["by"]},
             "reflected": reflected, "skip": skip, "diameter": diameter,
             "ropelength": ropelength, "min_edge_gap": gap, "vertices": len(pts)}
    if not check["ok"]:
        return dict(facts, ok=False, why="not identified: " + check["check"])
    if gap < MIN_EDGE_GAP * min(1.0, geometry.polygon_length(back) / len(back)):
        return dict(facts, ok=False, why=f"{FOLDED} {gap:.3f} D apart")
    if far_gap < 1.0 - WRITTEN_TOL * max(1.0, float(np.abs(back).max())):
        return dict(facts, ok=False, why=f"edges far apart along the curve {far_gap:.6f} D apart")
    if abs(diameter - 1.0) > diameter_tol(back):
        return dict(facts, ok=False, why=f"tube diameter of the written numbers {diameter:.6f}")
    return dict(facts, ok=True)


def written_diameter(back: np.ndarray, skip: int) -> tuple[float, float, float]:
    """D and L/D of a polygon as written, and the least gap of its far pairs: D is the library's tube
    diameter under `skip`, or that far gap where a far pair the skip leaves out is nearer."""
    from tolvane import _native

    tube = _native.resolved_tube_analyze(back.tolist(), skip)
    far_gap = geometry.far_pair_gap(back, 1.0)
    diameter, ropelength = 2.0 * tube.thickness_rad, tube.ropelength_diam
    if far_gap < diameter * (1.0 - 1e-9):
        diameter, ropelength = far_gap, geometry.polygon_length(back) / far_gap
    return diameter, ropelength, far_gap


def set_by_a_turn(found: dict[str, dict]) -> list[tuple[str, float, float, float]]:
    """(file id, least pair distance in D, L/D, L over that distance) of the written files whose D is set
    by a vertex's turn alone: 2 minrad is the least of D's three terms, and no pair of edges that D counts
    (more than the skip apart, or a far pair) comes within TURN_MARGIN of it."""
    from tolvane import _native

    turned = []
    for name, entry in found.items():
        if not entry["ok"]:
            continue
        _, back = written(name, np.array(entry["points"], dtype=float))
        tube = _native.resolved_tube_analyze(back.tolist(), entry["skip"])
        pairs = min(tube.min_dcsd, geometry.far_pair_gap(back, 1.0))
        if pairs > (1.0 + TURN_MARGIN) * 2.0 * tube.minrad:
            turned.append((file_id(name), pairs, entry["ropelength"], tube.length / pairs))
    return turned


def diameter_tol(back: np.ndarray) -> float:
    return BEND_TOL + WRITTEN_TOL * max(1.0, float(np.abs(back).max()))


def decimate(points: np.ndarray, count: int) -> np.ndarray | None:
    """The polygon with vertices removed one at a time down to `count`, the knot kept; None when stuck.

    Removing vertex p between a and b replaces two edges by the chord ab; that is an isotopy when no
    other edge pierces the triangle a p b. Of the vertices that may go, the one spanning the smallest
    triangle goes first, so bends keep their vertices. A resampling at equal arc length cuts corners
    blindly and on a long relaxed curve can pass one strand through another; this never does.
    """
    pts = [np.asarray(p, float) for p in points]
    while len(pts) > count:
        arr = np.array(pts)
        prev, nxt = np.roll(arr, 1, axis=0), np.roll(arr, -1, axis=0)
        area = np.linalg.norm(np.cross(arr - prev, nxt - prev), axis=1)
        for i in np.argsort(area, kind="stable"):
            if not _triangle_pierced(arr, int(i)):
                del pts[int(i)]
                break
        else:
            return None
    return np.array(pts)


def _triangle_pierced(arr: np.ndarray, i: int) -> bool:
    """Whether an edge other than the four at a, p, b meets the triangle a p b (p = vertex i)."""
    n = len(arr)
    a, p, b = arr[(i - 1) % n], arr[i], arr[(i + 1) % n]
    keep = np.ones(n, dtype=bool)
    keep[[(i - 2) % n, (i - 1) % n, i, (i + 1) % n]] = False  # edges k -> k + 1 touching a, p or b
    q0 = arr[keep]
    d = np.roll(arr, -1, axis=0)[keep] - q0
    e1, e2 = p - a, b - a
    h = np.cross(d, e2)
    det = h @ e1
    scale = np.linalg.norm(d, axis=1) * np.linalg.norm(e1) * np.linalg.norm(e2)
    # an edge parallel to the plane pierces nothing, unless it lies in the plane across the triangle:
    # count that as piercing, to be safe
    normal = np.cross(e1, e2)
    q1 = q0 + d
    in_plane = (np.abs((q0 - a) @ normal) <= 1e-12 * np.linalg.norm(normal) * np.linalg.norm(q0 - a, axis=1)) \
        & (np.abs((q1 - a) @ normal) <= 1e-12 * np.linalg.norm(normal) * np.linalg.norm(q1 - a, axis=1))
    corner_lo, corner_hi = np.minimum(np.minimum(a, p), b), np.maximum(np.maximum(a, p), b)
    overlaps = np.all((np.minimum(q0, q1) <= corner_hi) & (np.maximum(q0, q1) >= corner_lo), axis=1)
    flat = (np.abs(det) <= 1e-12 * scale) & in_plane & overlaps
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / det
        w = q0 - a
        u = np.einsum("ij,ij->i", w, h) * inv
        q = np.cross(w, e1)
        v = np.einsum("ij,ij->i", d, q) * inv
        t = (q @ e2) * inv
    hit = (u >= 0.0) & (v >= 0.0) & (u + v <= 1.0) & (t >= 0.0) & (t <= 1.0)
    return bool(np.any(hit | flat))


def relaxed_candidates(start: np.ndarray, letters: int):
    """The relaxed start resampled at equal arc length to each count of the ladder, then decimated to the
    largest count; each with its close approaches opened. Evaluated lazily: most knots need the first."""
    for n in vertex_ladder(letters):
        yield "relaxed", tighten.open_close_approaches(geometry.resample_by_arclength(start, n))
    fewer = decimate(start, MAX_VERTICES)
    yield "decimated", None if fewer is None else tighten.open_close_approaches(fewer)


def make(name: str, compute: bool = False) -> dict:
    """The knot's cache entry: the least L/D that verifies among the fixed ladder's candidates, or the
    reasons none did. With compute=False the ladders are read from the stage cache only; with compute
    the ladders it visits are run where the cache lacks them (the knot identified after every round).

    A rotation whose ladder kept the knot offers its tight rounds, least first; any other rotation its
    relaxed candidates; the first that verifies is the rotation's, and the first rotation with one ends
    the search, unless its ladder is done and still above NEW_START_FROM (jammed): the next rotation is
    another start, and an entry that waits for its ladder records that (`stage_key`). A tight round can
    fold inside the skip (non-adjacent edges closer than the file allows): it is then unfolded
    (`unfolded`) and stands in, as does the rotation's relaxed polygon where every tight round fails,
    and the search goes on; of all that verified, the least L/D is taken (the earlier on a tie). A
    rotation whose ladder lost the knot offers its relaxed polygon and hands on to the next rotation,
    whose ladder `tighten_one` runs next: an entry that can still be tightened is taken before one whose
    ladder lost the knot, which is final only where every rotation's did."""
    from . import verify

    started = time.perf_counter()
    kind = curves.table_kind(name)
    accept = (lambda pts: verify.identify([pts], name, kind)["ok"]) if compute else None
    tried, found, jammed, waiting = [], [], False, None
    for rotation in ROTATIONS:
        start = start_polygon(name, rotation)
        results, awaited = ladder(name, start, accept, compute)
        if jammed and waiting is None:
            waiting = awaited if results else tighten.round_key(name, start, FIRST_ROUNDS, LEVEL_TOL)
        kept = ranked(results)
        tight = None
        for result in kept:
            tight = _verified(name, kind, rotation, "tight", result["points"], result, tried)
            if tight is not None:
                break
            if tried[-1][3].startswith(FOLDED):
                again = _verified(name, kind, rotation, "unfolded", unfolded(result["points"]), result, tried)
                if again is not None:
                    found.append(dict(again, stage_key=awaited))
        if tight is not None:
            # a tight entry records the round it still waits for
            found.append(dict(tight, stage_key=awaited))
            if awaited is None and min(e["ropelength"] for e in found) > NEW_START_FROM \
                    and rotation != ROTATIONS[-1]:
                jammed = True
                continue
            break
        relaxed = None
        for source, points in relaxed_candidates(start, len(curves.braid_word(name, rotation))):
            relaxed = _verified(name, kind, rotation, source, points, None, tried)
            if relaxed is not None:
                found.append(dict(relaxed, stage_key=None, stage_lost=bool(results and not kept)))
                break
        if relaxed is not None and not results:
            break  # this rotation's ladder has not run yet
    if found:
        entry = min(found, key=lambda e: (e.get("stage_lost", False), e["ropelength"]))
        entry.setdefault("stage_lost", False)
        if jammed and entry["source"] == "tight" and entry["stage_key"] is None:
            entry["stage_key"] = waiting  # another start is still to be tightened
        return dict(entry, knot=name, key=entry_key(name), ok=True, relax_steps=RELAX_STEPS, tried=tried,
                    seconds=round(time.perf_counter() - started, 1))
    reasons = "; ".join(f"rotation {r}, {s} {n} vertices: {why}" for r, s, n, why in tried)
    return {"knot": name, "key": entry_key(name), "ok": False, "tried": tried, "stage_key": None,
            "reason": f"no candidate of the ladder verified ({reasons})",
            "seconds": round(time.perf_counter() - started, 1)}


def _verified(name: str, kind: str, rotation: int, source: str, points: np.ndarray | None, tight: dict | None,
              tried: list) -> dict | None:
    """The entry fields of one candidate (`tight`: the ladder result it comes from) where it verifies,
    else None; the try is noted in `tried`. An unfolded tight round is written as a tight file."""
    if points is None:
        tried.append([rotation, source, MAX_VERTICES, "no vertex could be removed without moving a strand "
                                                     "through another"])
        return None
    res = attempt(name, points, kind, tight["skip"] if tight is not None else None)
    tried.append([rotation, source, len(points), "verified" if res["ok"] else res["why"]])
    if not res["ok"]:
        return None
    entry = {k: v for k, v in res.items() if k != "ok"}
    entry["points"] = [[float(v) for v in p] for p in res["points"]]
    if tight is not None:
        entry["tightening"] = {"rounds": tight["rounds"], "ropelength": tight["ropelength"]}
        if source == "unfolded":
            entry["tightening"]["unfolded"] = True
            source = "tight"
    return dict(entry, source=source, rotation=rotation, word=list(curves.braid_word(name, rotation)))


def unfolded(points: np.ndarray) -> np.ndarray:
    """A tight round that folded inside the skip, resampled at equal arc length (the same vertex count)
    and its close approaches opened: the tightener never sees pairs inside its skip, and near such a
    fold its edges have grown unequal; evening them out lets the opening push the fold apart at little
    cost in L/D."""
    return tighten.open_close_approaches(geometry.resample_by_arclength(points, len(points)))


# ---------------------------------------------------------------------------------------------
# Levelling: every file finer than a coarse ladder round, and levelled by the road
# ---------------------------------------------------------------------------------------------

# A ladder round ends where 100 steps lower L/D by 0.1 %, and many end there on 48 or 64 vertices, edges
# up to five diameters long: too coarse to simulate with, and the road (tighten_road) takes such a polygon
# 5 to 15 % lower at 96 vertices. The levelling stage (`level`) takes each entry's polygon along the road
# at max(LEVEL_VERTICES, its count) vertices and writes the result as the ladder's are written (`attempt`).
# A file is levelled where CHECK_CALLS further calls of the road, with tighten_road's defaults at the
# file's own count and from the numbers as written, lower its L/D by less than CHECK_GAIN: the check is
# run on every file, as the road's own level (15 calls lowering the least L/D by less than 0.1 %) is
# reached on the polygon it was given and a check starts from the file's numbers respaced afresh. A file
# the check lowers further goes on along the road from the check's least polygon, a leg at a time, up
# to LEVEL_LEGS legs. A file never comes out looser than its entry: a leg is taken only where its
# written L/D is lower than the one before, and an entry of LEVEL_VERTICES or more stays as it is
# (checked as it is) where no leg is.
# On 144 vertices the road ends 1 to 1.5 % below where it ends on 96, at two to three times the cost of a
# call: the second pass takes a levelled file on at 144 where it is still above L/D 53 (the table's goal
# for its median) and coarser than that. The road levels a polygon where it is: every start of 12n53 of
# the table diagram's braid word, its rotations, finer rounds, or its file stretched by a linear map (an
# isotopy) levels at L/D 85.0 to 85.2, and the braid words of other diagrams of the table entry level near
# 50. The third pass starts afresh from OTHER_STARTS such words (`other_words`) where a file is still above
# NEW_START_FROM: each runs the ladder and the road, and the least file that verifies is taken where it
# is lower. On 192 vertices the road ends about 0.45 % below where it levelled on 144 (eight files near
# L/D 53: 0.44 to 0.47 %), at about twice the cost of a call: the fourth pass takes a file on at 192 only
# where that can bring it to the median's goal, above L/D 53 by no more than FINE_REACH and coarser than
# 192; a file farther above would stay above it.
# Each pass's entry is kept apart from the ladder's (`level_path`), keyed by the pass and the
# points of the entry it started from, so the entries not levelled yet keep writing their files.
LEVELLING_VERSION = 1
LEVEL_VERTICES = 96
OTHER_STARTS = 2
MEDIAN_GOAL = 53.0
FINE_REACH = 0.004


class LevelPass(NamedTuple):
    vertices: int  # the road runs at this count, or at the entry's own where that is finer
    above: float  # a pass after the first takes only a file above this L/D
    starts: int = 0  # from the file's polygon (0), or from this many braid words of other diagrams
    upto: float = math.inf  # ... and not above this L/D


LEVEL_PASSES = (LevelPass(LEVEL_VERTICES, 0.0), LevelPass(144, MEDIAN_GOAL), LevelPass(144, NEW_START_FROM, OTHER_STARTS),
                LevelPass(192, MEDIAN_GOAL, upto=MEDIAN_GOAL * (1.0 + FINE_REACH)))
CHECK_CALLS = 10
CHECK_GAIN = 0.01
LEVEL_LEGS = 6


def next_pass(entry: dict) -> int | None:
    """The index of the levelling pass that takes `entry` (the ladder's, or one a pass wrote) on next, or
    None where it is done: the first on every entry, a later one where the entry's L/D is in its range and
    the entry coarser than its count."""
    done = entry["level"][-1]["pass"] + 1 if entry.get("level") else 0
    for index in range(done, len(LEVEL_PASSES)):
        rule = LEVEL_PASSES[index]
        if index == 0 or rule.above < entry["ropelength"] <= rule.upto and (entry["vertices"] < rule.vertices
                                                                            or rule.starts):
            return index
    return None


def level_key(name: str, entry: dict) -> str:
    index = next_pass(entry)
    rule = LEVEL_PASSES[index]
    inputs = {"version": LEVELLING_VERSION, "knot": name, "entry": entry_key(name), "pass": index,
              "rule": [rule.vertices, rule.above] + ([rule.starts] if rule.starts else [])
              + ([rule.upto] if rule.upto < math.inf else []),
              "check": [CHECK_CALLS, CHECK_GAIN], "legs": LEVEL_LEGS,
              "road": tighten.LEVEL_VERSION, "max_calls": tighten.LEVEL_MAX_CALLS}
    digest = hashlib.sha256()
    digest.update(json.dumps(inputs, sort_keys=True).encode())
    digest.update(json.dumps(entry["points"]).encode())  # repr of the doubles: the entry's polygon exactly
    return digest.hexdigest()[:24]


def level_path(name: str, entry: dict, cache_dir: Path) -> Path:
    """Where the levelling pass that takes `entry` on keeps the entry it makes."""
    return cache_dir / f"{name}.level.{level_key(name, entry)}.json"


def levelled(name: str, entry: dict, cache_dir: Path) -> tuple[dict, bool]:
    """The entry the levelling passes made from the knot's entry so far, and whether they are all done. A
    relaxed entry is not levelled: its ladder (`--tighten`) comes first."""
    if entry.get("source") != "tight":
        return entry, True
    while next_pass(entry) is not None:
        path = level_path(name, entry, cache_dir)
        if not path.exists():
            return entry, False
        entry = json.loads(path.read_text(encoding="utf-8"))
    return entry, True


def checked(name: str, entry: dict, compute: bool = False) -> dict | None:
    """The check of an entry's file: CHECK_CALLS calls of the road from its numbers as written, at their
    own count ({"least": the least L/D they reach, "gain": the fraction of the file's L/D that is below
    it, "points": that polygon where the gain is CHECK_GAIN or more, ...}); None where the stage cache
    has no entry and compute is False."""
    _, back = written(name, np.array(entry["points"], dtype=float))
    rope = entry["ropelength"]
    went = tighten.level_road(name, back, len(back), CHECK_CALLS, keep_below=(1.0 - CHECK_GAIN) * rope,
                              compute=compute)
    if went is None:
        return None
    fact = went["fact"]
    return {"calls": fact["calls"], "least": fact["least"], "gain": 1.0 - fact["least"] / rope,
            "points": went["points"]}


def level(name: str, entry: dict, compute: bool = False) -> dict | None:
    """The entry the next levelling pass (`next_pass`) makes from `entry`: the fields of the polygon held at
    its end (that of the leg taken last, or the entry's own), and its facts added to "level" (one per pass):
    the legs (each the road's facts, whether its polygon verified and was taken, and the check of the
    polygon held after it), "pass", "vertices", "levelled", "kept" (no leg was taken) and "from" (the count
    and L/D it started from). With compute=False only the stage cache is read: None while a road or a check is
    missing from it."""
    kind = curves.table_kind(name)
    index = next_pass(entry)
    rule = LEVEL_PASSES[index]
    count = max(rule.vertices, entry["vertices"])
    held = entry if entry["vertices"] >= LEVEL_VERTICES else None
    starts = pass_starts(name, entry, rule, kind, compute)
    if starts is None:
        return None
    legs, check = [], None
    while starts or legs and len(legs) < len(starts) + LEVEL_LEGS:
        start, origin = starts.pop(0) if starts else (check["points"], {})
        went = tighten.level_road(name, start, count, compute=compute)
        if went is None:
            return None
        leg = dict({k: v for k, v in went["fact"].items() if k != "seconds"}, **origin)
        made, leg["verified"] = leg_polygon(name, kind, entry, went)
        leg["taken"] = made is not None and made["vertices"] >= LEVEL_VERTICES and (
            held is None or made["ropelength"] < held["ropelength"])
        if leg["taken"]:
            held, check = made, None
        legs.append(leg)
        if starts:
            continue  # the pass's other starts go along the road before the polygon held is checked
        if held is None:
            break  # the entry is coarser than a file may be, and the road gave no polygon that verifies
        if check is None:
            check = checked(name, held, compute)
            if check is None:
                return None
        leg["check"] = {k: check[k] for k in ("calls", "least", "gain")}
        if check["gain"] < CHECK_GAIN or not leg["taken"] and "word" not in leg and len(legs) > 1:
            break  # levelled, or a leg from the check's polygon gained nothing on the polygon checked
    if not legs and held is not None:  # no other start kept the knot: the file stays, checked as it is
        check = checked(name, held, compute)
        if check is None:
            return None
    facts = {"pass": index, "vertices": count, "from": {"vertices": entry["vertices"], "ropelength": entry["ropelength"]},
             "legs": legs, "kept": not any(leg["taken"] for leg in legs),
             "levelled": check is not None and check["gain"] < CHECK_GAIN}
    return dict(held if held is not None else entry, level=entry.get("level", []) + [facts])


def pass_starts(name: str, entry: dict, rule: LevelPass, kind: str, compute: bool) -> list | None:
    """The polygons a levelling pass starts its legs from, each with what the leg's facts say of it: the
    entry's own, or the least round of the ladder from each of the other diagrams' braid words that kept
    the knot (`other_words`). None where the stage cache lacks one and compute is False."""
    if not rule.starts:
        return [(np.array(entry["points"], dtype=float), {})]
    words = other_words(name, rule.starts, compute)
    if words is None:
        return None
    from . import verify

    accept = (lambda pts: verify.identify([pts], name, kind)["ok"]) if compute else None
    found = []
    for word in words:
        results, awaited = ladder(name, curves.relaxed_word(tuple(word), RELAX_STEPS)[0], accept, compute)
        if awaited is not None or not results:
            return None
        kept = ranked(results)
        if kept:
            found.append((kept[0]["points"], {"word": word, "ladder": kept[0]["rounds"]}))
    return found


def other_words(name: str, count: int, compute: bool) -> list[list[int]] | None:
    """`count` braid words of other diagrams of the table entry (curves.other_braid_words), kept as a cache
    entry of their own: the search that finds them is not reproducible to the word. None where there is no
    entry and compute is False."""
    inputs = {"knot": name, "count": count, "tries": curves.OTHER_TRIES, "moves": curves.OTHER_MOVES}
    key = hashlib.sha256(json.dumps(inputs, sort_keys=True).encode()).hexdigest()[:24]
    path = CACHE / f"{name}.words.{key}.json"
    if not path.exists():
        if not compute:
            return None
        words = [list(w) for w in curves.other_braid_words(name, count)]
        tighten.write_bytes(path, (json.dumps({"knot": name, "key": key, "words": words}) + "\n").encode("utf-8"))
    return json.loads(path.read_text(encoding="utf-8"))["words"]


def leg_polygon(name: str, kind: str, entry: dict, went: dict) -> tuple[dict | None, str]:
    """A leg's polygon written and verified as a file (`attempt`, unfolded where it folds inside the skip):
    the entry's fields with the leg's polygon in place of its own, or None; and what the verification said."""
    res = attempt(name, went["points"], kind, went["skip"])
    how = "verified"
    if not res["ok"] and res["why"].startswith(FOLDED):
        res, how = attempt(name, unfolded(went["points"]), kind, went["skip"]), "unfolded"
    if not res["ok"]:
        return None, res["why"]
    made = dict(entry, **{k: v for k, v in res.items() if k != "ok"})
    made["points"] = [[float(v) for v in p] for p in res["points"]]
    return made, how


def level_one(name: str) -> dict:
    """The knot's entry taken through the levelling passes, their roads and checks run where the stage cache
    lacks them, and each pass's entry stored; a fault is recorded as `tighten_one` records one (its own
    `LEVEL_FAULT` record beside the entry)."""
    started = time.perf_counter()
    try:
        entry, done = levelled(name, read_entry(name, CACHE), CACHE)
        while not done:
            made = level(name, entry, compute=True)
            tighten.write_bytes(level_path(name, entry, CACHE),
                                (json.dumps(made, sort_keys=True, separators=(",", ":")) + "\n").encode("utf-8"))
            entry, done = levelled(name, made, CACHE)
    except Exception as exc:  # noqa: BLE001 - any fault of one knot is that knot's, not the batch's
        return {"knot": name, "ok": False, "seconds": round(time.perf_counter() - started, 1),
                "fault": record_fault(name, CACHE, exc, LEVEL_FAULT)}
    fault_path(name, CACHE, LEVEL_FAULT).unlink(missing_ok=True)
    return {"knot": name, "ok": entry["level"][-1]["levelled"], "seconds": round(time.perf_counter() - started, 1)}


def make_and_store(job: tuple[str, str]) -> dict:
    name, cache_dir = job[0], Path(job[1])
    started = time.perf_counter()
    try:
        entry = make(name)
        write_entry(entry, cache_dir)
    except Exception as exc:  # noqa: BLE001 - any fault of one knot is that knot's, not the batch's
        return {"knot": name, "ok": False, "seconds": round(time.perf_counter() - started, 1),
                "fault": record_fault(name, cache_dir, exc)}
    fault_path(name, cache_dir).unlink(missing_ok=True)
    return {"knot": name, "ok": entry["ok"], "seconds": entry["seconds"]}


def tighten_one(name: str) -> dict:
    """The knot's entry made anew with its ladders run where the stage cache lacks them (`make` with
    compute), so the written files follow at once.

    A fault of this knot's run (an exception from the tightener, the identification or the checks) is
    recorded beside its entry (`fault_path`) and reported, and the batch goes on with the other knots;
    the next run tries the knot again and clears the record when it gets through."""
    started = time.perf_counter()
    try:
        entry = read_entry(name, CACHE) or json.loads(entry_path(name, CACHE).read_text(encoding="utf-8"))
        if not entry["ok"]:
            return {"knot": name, "ok": False, "seconds": 0.0}
        entry = make(name, compute=True)
        write_entry(entry, CACHE)
    except Exception as exc:  # noqa: BLE001 - any fault of one knot is that knot's, not the batch's
        return {"knot": name, "ok": False, "seconds": round(time.perf_counter() - started, 1),
                "fault": record_fault(name, CACHE, exc)}
    fault_path(name, CACHE).unlink(missing_ok=True)
    return {"knot": name, "ok": entry["ok"] and entry["source"] == "tight",
            "seconds": round(time.perf_counter() - started, 1), "ropelength": entry.get("ropelength")}


# a fault of the tightening stage, and one of the levelling stage (the knot keeps the entry made before)
TIGHTEN_FAULT, LEVEL_FAULT = "fault", "level-fault"


def fault_path(name: str, cache_dir: Path, stage: str = TIGHTEN_FAULT) -> Path:
    return cache_dir / f"{name}.{stage}.json"


def record_fault(name: str, cache_dir: Path, exc: Exception, stage: str = TIGHTEN_FAULT) -> str:
    reason = f"{type(exc).__name__}: {exc}"
    record = {"knot": name, "key": entry_key(name), "reason": reason}
    tighten.write_bytes(fault_path(name, cache_dir, stage), (json.dumps(record) + "\n").encode("utf-8"))
    return reason


def fault(name: str, cache_dir: Path, stage: str = TIGHTEN_FAULT) -> str | None:
    """Why the knot's last run ended in a fault, while the record stands for the current entry key."""
    path = fault_path(name, cache_dir, stage)
    if not path.exists():
        return None
    record = json.loads(path.read_text(encoding="utf-8"))
    return record["reason"] if record.get("key") == entry_key(name) else None


def faults(names, cache_dir: Path = CACHE, stage: str = TIGHTEN_FAULT) -> dict[str, str]:
    """The knots whose last run of a stage ended in a fault, with its reason."""
    found = {n: fault(n, cache_dir, stage) for n in names}
    return {n: reason for n, reason in found.items() if reason is not None}


def print_faults(names, cache_dir: Path, stage: str = TIGHTEN_FAULT) -> None:
    for name, reason in faults(names, cache_dir, stage).items():
        print(f"{name}: {reason} (recorded in the report; the next run tries it again)", flush=True)


# ---------------------------------------------------------------------------------------------
# The batch
# ---------------------------------------------------------------------------------------------

class Progress:
    """One line per update: knots done of all, this run's rate and the time left at that rate."""

    def __init__(self, what: str, total: int, done: int, stream=sys.stdout, every: float = 20.0):
        self.what, self.total, self.done, self.stream, self.every = what, total, done, stream, every
        self.began = time.perf_counter()
        self.this_run = 0
        self.failed = 0
        self.last = -np.inf
        self.tty = hasattr(stream, "isatty") and stream.isatty()

    def line(self) -> str:
        elapsed = time.perf_counter() - self.began
        rate = self.this_run / elapsed if elapsed > 0 else 0.0
        left = self.total - self.done
        eta = f"{_duration(left / rate)}" if rate > 0 else "unknown"
        return (f"{self.what}: {self.done}/{self.total} done ({self.this_run} this run, {self.failed} failed), "
                f"{60.0 * rate:.1f} knots/min, {_duration(elapsed)} elapsed, about {eta} left")

    def step(self, ok: bool) -> None:
        self.done += 1
        self.this_run += 1
        self.failed += 0 if ok else 1
        now = time.perf_counter()
        if self.tty or now - self.last >= self.every or self.done == self.total:
            self.last = now
            end = "\r" if self.tty and self.done < self.total else "\n"
            print(self.line(), end=end, file=self.stream, flush=True)


def _duration(seconds: float) -> str:
    seconds = int(round(seconds))
    h, rest = divmod(seconds, 3600)
    m, s = divmod(rest, 60)
    return f"{h}h{m:02d}m" if h else f"{m}m{s:02d}s"


def _ignore_sigint() -> None:
    # Ctrl-C reaches the parent, which ends the pool; workers never die half-way through a write
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def run_batch(func, jobs: list, workers: int, progress: Progress, time_limit: float | None = None) -> bool:
    """func over jobs in worker processes, results in completion order; False when the time limit cut it."""
    began = time.perf_counter()
    if workers <= 1:
        for job in jobs:
            if time_limit is not None and time.perf_counter() - began > time_limit:
                return False
            progress.step(func(job)["ok"])
        return True
    ctx = multiprocessing.get_context("fork")
    pool = ctx.Pool(workers, initializer=_ignore_sigint)
    try:
        for res in pool.imap_unordered(func, jobs, chunksize=1):
            progress.step(res["ok"])
            if time_limit is not None and time.perf_counter() - began > time_limit:
                return False
        pool.close()
        return True
    finally:
        # finished knots are already in the cache; a knot in flight is made again next time
        pool.terminate()
        pool.join()


def heaviest_first(names) -> list[str]:
    # long braid words relax slowest: starting them first keeps the last minutes busy on all workers
    return sorted(names, key=lambda n: (-len(curves.braid_word(n, 0)), n))


def fill(names, workers: int, cache_dir: Path = CACHE, time_limit: float | None = None) -> bool:
    """Make every knot of `names` whose entry is missing or stale; True when none is left."""
    names = list(names)
    missing = [n for n in names if read_entry(n, cache_dir) is None]
    if not missing:
        return True
    progress = Progress("coordinate files", len(names), len(names) - len(missing))
    jobs = [(n, str(cache_dir)) for n in heaviest_first(missing)]
    complete = run_batch(make_and_store, jobs, workers, progress, time_limit)
    if not complete:
        print(f"stopped by the time limit; run again to resume ({progress.total - progress.done} knots left)",
              flush=True)
    print_faults(missing, cache_dir)
    return complete


def to_tighten(names) -> list[str]:
    """The knots whose entry the ladder can still improve, the loosest (largest L/D) first: a run cut
    by its time limit has then done the most good."""
    found = {n: read_entry(n, CACHE) for n in names}
    left = [n for n, e in found.items() if e is not None and e["ok"]
            and ((e["source"] != "tight" and not e["stage_lost"]) or e["stage_key"])]
    return sorted(left, key=lambda n: (-found[n]["ropelength"], n))


def tighten_knots(names, workers: int, time_limit: float | None = None) -> bool:
    return run_stage("tightening stage", tighten_one, to_tighten(names), workers, time_limit, TIGHTEN_FAULT,
                     "round")


def run_stage(what: str, work, names: list[str], workers: int, time_limit: float | None, stage: str,
              resumes_at: str) -> bool:
    """`work` over the knots `names` in worker processes, with a progress line, and the faults it recorded."""
    progress = Progress(what, len(names), 0)
    complete = run_batch(work, names, workers, progress, time_limit)
    if not complete:
        print(f"stopped by the time limit; run again to resume at the last finished {resumes_at}", flush=True)
    print_faults(names, CACHE, stage)
    return complete


def to_level(names) -> list[str]:
    """The knots whose entry the levelling stage has not taken yet, the loosest (largest L/D) first and of
    equal L/D the coarsest: a run cut by its time limit has then done the most good."""
    found = {n: read_entry(n, CACHE) for n in names}
    left = [n for n, e in found.items() if e is not None and e["ok"] and not levelled(n, e, CACHE)[1]]
    return sorted(left, key=lambda n: (-found[n]["ropelength"], found[n]["vertices"], n))


def level_knots(names, workers: int, time_limit: float | None = None) -> bool:
    return run_stage("levelling stage", level_one, to_level(names), workers, time_limit, LEVEL_FAULT,
                     "road or check")


def entries(names, cache_dir: Path = CACHE) -> dict[str, dict]:
    """The entry each file is written from: the levelled one where the levelling stage has made it from
    the knot's current entry, else that entry."""
    out = {}
    for name in names:
        entry = read_entry(name, cache_dir)
        if entry is None:
            why = fault(name, cache_dir)
            raise RuntimeError(f"no current cache entry for {name}{f' (its last run ended in {why})' if why else ''}: "
                               "run python -m tools.knotdata.coordinates")
        out[name] = levelled(name, entry, cache_dir)[0] if entry["ok"] else entry
    return out


def left_out(found: dict[str, dict]) -> dict[str, str]:
    return {f"ideal/ideal_12_data/{file_id(n)}.txt": e["reason"] for n, e in found.items() if not e["ok"]}


def write(out: Path, found: dict[str, dict], with_report: bool = True, cache_dir: Path = CACHE) -> None:
    """The coordinate files of the verified entries and the report, under `out` as under the repository root."""
    for name, entry in found.items():
        if entry["ok"]:
            text, _ = written(name, np.array(entry["points"], dtype=float))
            tighten.write_bytes(out / FOLDER / f"{file_id(name)}.txt", text.encode("ascii"))
    if with_report:
        tighten.write_bytes(out / REPORT, report_text(found, cache_dir).encode("utf-8"))


def construction(entry: dict) -> str:
    other = other_start(entry)
    if other is not None:
        word = " ".join(str(v) for v in other["word"])
        text = (f"closure of the braid word [{word}] of another diagram of the table entry (its diagram moved by "
                f"{curves.OTHER_MOVES} random Reidemeister moves and simplified) lifted to 3-D, relaxed "
                f"{entry['relax_steps']} steps" + ladder_rounds_text(other["ladder"]) + levelling_text(entry))
    else:
        word = " ".join(str(v) for v in entry["word"])
        text = (f"closure of the braid word [{word}] (rotation {entry['rotation']} of the table diagram's) lifted "
                f"to 3-D, relaxed {entry['relax_steps']} steps")
        if entry["source"] == "tight":
            text += ladder_rounds_text(entry["tightening"]["rounds"])
            if entry["tightening"].get("unfolded"):
                text += (", then resampled at equal arc length and its close approaches opened (it had folded "
                         "inside the tube's skip)")
            text += levelling_text(entry)
        elif entry["source"] == "decimated":
            text += (f", decimated to {entry['vertices']} vertices (a vertex goes only when no edge pierces the "
                     f"triangle it spans with its neighbours), close approaches opened")
        else:
            text += f", resampled to {entry['vertices']} vertices at equal arc length, close approaches opened"
    text += ", scaled to polygon tube diameter 1"
    if entry["reflected"]:
        text += ", reflected in z = 0"
    return text


def other_start(entry: dict) -> dict | None:
    """The leg of the levelling stage the written polygon comes from where that started from another
    diagram's braid word, else None."""
    taken = [leg for facts in entry.get("level", []) for leg in facts["legs"] if leg["taken"]]
    return taken[-1] if taken and "word" in taken[-1] else None


def ladder_rounds_text(facts: list[dict]) -> str:
    """How the tightening ladder's rounds (and its roads) made a polygon."""
    legs = [f for f in facts if f.get("start") == "road"]
    ladder_facts = [f for f in facts if f.get("start") != "road"]
    rounds = ", ".join(str(r["vertices"]) for r in ladder_facts)
    text = f", tightened by the library's tube tightener in rounds of {rounds} vertices"
    last = ladder_facts[-1].get("start")
    if last == "decimated":
        text += " (the last from the first's polygon decimated)"
    elif last == "continued":
        text += " (the last from the one before's polygon, with a first round's step budget)"
    if legs:
        counts = ", ".join(str(f["vertices"]) for f in legs)
        text += (f", then along the road in {len(legs)} leg{'s' if len(legs) > 1 else ''} of {counts} vertices "
                 f"(respaced to equal edges along the periodic spline through it where a call stalled or "
                 f"levelled)")
    return text


def levelling_text(entry: dict) -> str:
    """How the levelling stage took the entry's polygon on (nothing where it has not)."""
    if "level" not in entry:
        return ""
    legs = [leg for facts in entry["level"] for leg in facts["legs"]]
    taken = [leg for leg in legs if leg["taken"]]
    counts = [str(facts["vertices"]) for facts in entry["level"]]
    counts = ", ".join(counts[:-1]) + " and " + counts[-1] if len(counts) > 1 else counts[0]
    if not taken:
        return (f", kept as it was: the road at {counts} vertices from it found no polygon of "
                f"{LEVEL_VERTICES} or more vertices that is lower and verifies")
    if "word" in taken[-1]:
        return (f", then levelled along the road at {taken[-1]['vertices']} vertices (a new start: the file of the "
                f"table diagram's braid word stayed above L/D {NEW_START_FROM:g} when levelled)")
    text = (f", then levelled along the road at {counts} vertices, {len(taken)} "
            f"leg{'s' if len(taken) > 1 else ''} of {len(legs)} taken ({sum(leg['calls'] for leg in legs)} calls)")
    if taken[-1]["verified"] == "unfolded":
        text += (", resampled at equal arc length and its close approaches opened (it had folded inside the "
                 "tube's skip)")
    return text


def ladder_text(entry: dict) -> str:
    if entry["source"] != "tight":
        return "not tightened"
    other = other_start(entry)
    rounds = entry["tightening"]["rounds"] if other is None else other["ladder"]
    text = f"round {len(rounds)} ({rounds[-1]['vertices']} vertices, {sum(r['steps'] for r in rounds)} steps)"
    if other is not None:
        text = "another diagram's ladder, " + text
    if "level" in entry:
        legs = [leg for facts in entry["level"] for leg in facts["legs"]]
        text += (f", levelling {len(legs)} leg{'s' if len(legs) > 1 else ''} "
                 f"({sum(leg['calls'] for leg in legs)} calls)")
    return text


def round_cap(fact: dict, first: bool) -> int:
    """The step cap of a ladder round (`tighten.stage`): a first round's, or a later round's."""
    if not first:
        return tighten.MAX_STEPS.get(fact["vertices"], 600)
    count = fact["vertices"]
    return tighten.FIRST_MAX_STEPS if count <= tighten.FINE_FROM else int(
        tighten.FIRST_MAX_STEPS * (tighten.FINE_FROM / count) ** 3)


ROUND_ENDINGS = {
    "line_search_failed": "stalled: the line search found no step",
    "skip_window_contact": "stalled: strands inside the skip touched, resampled as often as a round allows",
    "zero_projected_gradient": "stalled: no projected gradient",
    "target_kkt_residual": "converged: the projected gradient fell below the tightener's target",
}


ROAD_ENDINGS = {"levelled": f"levelled off: {tighten.ROAD_PATIENCE} calls lowered L/D by less than "
                            f"{100 * tighten.ROAD_TOL:g} %",
                "stalled": "jammed: a call stalled and no respacing holds the tube"}


def ending(entry: dict) -> str:
    """Why the last round of the written polygon ended, and for a levelled entry what the check found."""
    if "level" in entry:
        return level_ending(entry)
    if entry["source"] != "tight":
        return "not tightened"
    facts = entry["tightening"]["rounds"]
    last = facts[-1]
    if last.get("start") == "road":
        return dict(ROAD_ENDINGS, max_calls=f"stopped at the road's cap of {tighten.ROAD_MAX_CALLS} calls")[
            last["reason"]]
    if last["reason"] != "max_steps":
        return ROUND_ENDINGS.get(last["reason"], last["reason"])
    first = len(facts) == 1 or "start" in last
    if last["steps"] >= round_cap(last, first):
        return f"stopped at its cap of {round_cap(last, first)} steps"
    return f"levelled off: 100 steps lowered L/D by less than {100 * LEVEL_TOL:g} %"


def level_ending(entry: dict) -> str:
    """Why the levelled polygon's last round ended (its leg of the road's, or where no leg was taken the
    entry's own), and what the check of the written file found."""
    taken = [leg for facts in entry["level"] for leg in facts["legs"] if leg["taken"]]
    if taken:
        text = dict(ROAD_ENDINGS, max_calls=f"stopped at the road's cap of {tighten.LEVEL_MAX_CALLS} calls")[
            taken[-1]["reason"]]
    else:
        text = ending({k: v for k, v in entry.items() if k != "level"})
    last = entry["level"][-1]
    checks = [leg["check"] for leg in last["legs"] if "check" in leg]
    if not checks:
        return text + (f"; not levelled: the road gave no polygon of {LEVEL_VERTICES} or more vertices that "
                       "verifies")
    gain = 100.0 * max(0.0, checks[-1]["gain"])
    if last["levelled"]:
        return text + f"; {CHECK_CALLS} further calls of the road lower L/D by {gain:.2f} %"
    return text + f"; not levelled: {CHECK_CALLS} further calls of the road lower L/D by {gain:.2f} %"


MIRROR_TEXT = {"table": "the table diagram's", "amphichiral": "amphichiral", "undecided": "undecided",
               "mirror": "the mirror of the table diagram"}


def why_loose(entry: dict) -> str:
    if entry["source"] == "tight":
        return f"its tightening ladder ended there ({ladder_text(entry)})"
    if entry["stage_lost"]:
        return "the tightening ladder lost the knot (a strand passed through another) from every braid rotation tried"
    return "not tightened yet"


def report_text(found: dict[str, dict], cache_dir: Path = CACHE) -> str:
    ok = [e for e in found.values() if e["ok"]]
    tight = sum(e["source"] == "tight" for e in ok)
    ratios = np.array([e["ropelength"] for e in ok]) if ok else np.zeros(1)
    turned = set_by_a_turn(found)
    if turned:
        nearest = [pairs for _, pairs, _, _ in turned]
        widest = turned[nearest.index(max(nearest))]
        by_turn = (
            f"In {len(turned)} files a vertex's turn alone sets D, every pair of edges that D counts lying more "
            f"than {100 * TURN_MARGIN:g} % farther apart ({min(nearest):.3f} to {max(nearest):.3f} D for the "
            f"nearest pair), so D checked by pair distances alone comes out too large there and L/D too small "
            f"({widest[0]}.txt: L/D {widest[2]:.2f}, by its pairs alone {widest[3]:.2f}): "
            + ", ".join(f"{ident}.txt" for ident, _, _, _ in turned) + ". In every other file a pair of edges "
            f"lies within {100 * TURN_MARGIN:g} % of D. ")
    else:
        by_turn = f"In every file a pair of edges lies within {100 * TURN_MARGIN:g} % of D. "
    lines = [
        "# Verification report of the twelve-crossing coordinate files", "",
        "Generated by `python -m tools.knotdata.coordinates` from `tools/knotdata/coordinate_cache/`; do not "
        "edit. One row per file of `resources/ideal/ideal_12_data/`. Every polygon was read back from the numbers "
        "as written and identified independently of its construction: the PD code of a projection, simplified, "
        "has an exterior isometric to the exterior of the table entry (snappy). The mirror image is the Jones "
        "polynomial of the projection's diagram against the table diagram's (Kauffman bracket, computed here). "
        "D is the polygon's tube diameter by the library's polygon tube analysis (skip 1 + (pi/2) N D / L), "
        "made honest: no two edges farther apart along the curve than pi D/2 plus the longest edge are closer "
        "than D. So D is the least of three terms: twice the least vertex radius (minrad, set by a vertex's turn "
        "between its two edges), the least distance of edges more than the skip apart by index, and the least "
        "distance of those far pairs. " + by_turn + "L/D is the polygon's. The gap is the least distance of "
        "edges at least three apart by index (two or more edges between them), in D: it includes pairs the skip "
        "leaves out, which round a bend can be nearer than D, and leaves out edges next but one, which are never "
        "farther apart than the edge between them. The ladder "
        f"column says how far the tightening got: round 1 at the fewest vertices that are still the knot, round "
        f"2 at {MORE_ROUNDS[-1]} vertices where round 1 ended above L/D {PAY_FROM:g} (from round 1's polygon "
        f"decimated where round 1 had more vertices and resampling did not get below L/D {PAY_FROM:g}), round 3 "
        f"at {MORE_ROUNDS[-1]} vertices from round 2's polygon where rounds 1 and 2 ended above L/D "
        f"{LOOSE_FROM:g}, then the road from the least of them where that is above L/D {ROAD_FROM:g}, its "
        "round stalled or its polygon folded inside the skip (calls of 100 steps; a call that stalls or levels "
        "is followed by a respacing to equal edges along the periodic spline through the polygon, taken only "
        f"where it holds the tube, until {tighten.ROAD_PATIENCE} calls lower L/D by less than "
        f"{100 * tighten.ROAD_TOL:g} %; a road that stalls or ends above L/D {ROAD_FROM:g} goes on as a new "
        f"leg, up to {ROAD_LEGS}, while a leg gains {100 * LEG_GAIN:g} %), or not tightened yet; a round that "
        f"lost the knot or ended looser is not taken. Where the road still ends above L/D {NEW_START_FROM:g}, "
        "the ladder of the next braid rotation is run too (another start). Then every file is levelled: its "
        f"polygon goes on along the road at the larger of {LEVEL_VERTICES} and its own vertex count (the README's "
        f"road, tighten_road with its defaults), and the file as written is checked by {CHECK_CALLS} further calls "
        f"of the road at its own count; where they lower its L/D by {100 * CHECK_GAIN:g} % or more it goes on from "
        f"their least polygon, up to {LEVEL_LEGS} legs; a levelled file still above L/D {LEVEL_PASSES[1].above:g} "
        f"with fewer than {LEVEL_PASSES[1].vertices} vertices is taken on so at {LEVEL_PASSES[1].vertices} and, "
        f"where it is above it by no more than {100 * FINE_REACH:g} % (so the road can bring it there), with fewer "
        f"than {LEVEL_PASSES[3].vertices} at {LEVEL_PASSES[3].vertices}, and one "
        f"still above L/D {LEVEL_PASSES[2].above:g} starts afresh from the braid words of {LEVEL_PASSES[2].starts} "
        f"other diagrams of the table entry (moved by {curves.OTHER_MOVES} random Reidemeister moves and simplified), "
        "through the ladder and the road. A leg is taken only where its file verifies and is lower "
        "than the one before, so no file is looser than the ladder's, and a ladder file of "
        f"{LEVEL_VERTICES} or more vertices stays as it was where no leg is lower. The last column says why the "
        "written polygon's last round ended and, for a levelled file, how much the further calls lower its L/D.",
        "",
        f"{len(ok)} of {len(found)} knots verified and written ({100.0 * len(ok) / max(1, len(found)):.2f} %): "
        f"{tight} tightened, {len(ok) - tight} relaxed (not tight), {sum(e['source'] == 'decimated' for e in ok)} of "
        f"them decimated. Polygon L/D: median {np.median(ratios):.1f}, 95th percentile "
        f"{np.percentile(ratios, 95):.1f}, range {ratios.min():.1f} to {ratios.max():.1f}. "
        f"{sum(bool(e.get('level')) and e['level'][-1]['levelled'] for e in ok)} files levelled ({CHECK_CALLS} further calls "
        f"of the road lower L/D by less than {100 * CHECK_GAIN:g} %), "
        f"{sum(e['vertices'] < LEVEL_VERTICES for e in ok)} with fewer than {LEVEL_VERTICES} vertices.", "",
        "| file | construction | check that confirmed it | vertices, skip | L/D | ladder | gap | mirror image | "
        "last round ended |",
        "|---|---|---|---|---|---|---|---|---|"]
    for name, e in found.items():
        if not e["ok"]:
            continue
        mirror = MIRROR_TEXT.get(e["mirror"]["verdict"], e["mirror"]["verdict"]) + f" ({e['mirror']['by']})"
        lines.append(f"| {file_id(name)}.txt | {construction(e)} | {e['check']} | {e['vertices']}, "
                     f"{e['skip']} | {e['ropelength']:.2f} | {ladder_text(e)} | {e['min_edge_gap']:.3f} | {mirror} | "
                     f"{ending(e)} |")
    lines += ["", "## Left out", ""]
    failed = left_out(found)
    lines += [f"- {k}: {v}" for k, v in failed.items()] or ["- nothing"]
    loose = {n: e for n, e in found.items() if e["ok"] and e["ropelength"] > GOAL_MAX}
    if loose:
        lines += ["", f"## Above L/D {GOAL_MAX:g}", ""]
        lines += [f"- {file_id(n)}.txt, L/D {e['ropelength']:.1f}: {why_loose(e)}" for n, e in loose.items()]
    stopped = faults(found, cache_dir)
    if stopped:
        lines += ["", "## Faults of the last tightening run", "",
                  "The file is the entry made before the fault; `--tighten` tries these knots again.", ""]
        lines += [f"- {file_id(n)}.txt: {reason}" for n, reason in stopped.items()]
    stopped = faults(found, cache_dir, LEVEL_FAULT)
    if stopped:
        lines += ["", "## Faults of the last levelling run", "",
                  "The file is the entry made before the fault; `--level` tries these knots again.", ""]
        lines += [f"- {file_id(n)}.txt: {reason}" for n, reason in stopped.items()]
    return "\n".join(lines) + "\n"


def generate(out: Path, workers: int, names=None, cache_dir: Path = CACHE) -> dict[str, dict]:
    """Fill the cache where needed, then write files and report; returns the entries."""
    names = list(table_names() if names is None else names)
    fill(names, workers, cache_dir)
    found = entries(names, cache_dir)
    write(out, found, cache_dir=cache_dir)
    return found


def compare(fresh: Path) -> list[str]:
    """Files of the coordinate folder and the report that differ between the tree and `fresh`."""
    a, b = ROOT / FOLDER, fresh / FOLDER
    names = {p.name for p in a.glob("*") if p.is_file()} | {p.name for p in b.glob("*") if p.is_file()}
    diffs = [f"{FOLDER}/{n}" for n in sorted(names)
             if not (a / n).exists() or not (b / n).exists() or not filecmp.cmp(a / n, b / n, shallow=False)]
    if not (fresh / REPORT).exists() or not filecmp.cmp(ROOT / REPORT, fresh / REPORT, shallow=False):
        diffs.append(REPORT)
    return diffs


def clear_folder(root: Path) -> None:
    for p in sorted((root / FOLDER).glob("*")) if (root / FOLDER).exists() else []:
        if p.is_file():
            p.unlink()


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.knotdata.coordinates", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="rewrite from the cache into a temporary folder "
                        "and compare byte for byte with the tree")
    parser.add_argument("--tighten", action="store_true", help="run the tightening stage for the relaxed knots "
                        "(resumable); a later run writes the tight polygons")
    parser.add_argument("--level", action="store_true", help="run the levelling stage for the knots not levelled "
                        "yet (resumable); a later run writes the levelled polygons")
    parser.add_argument("--cache-only", action="store_true", help="fill the cache, write nothing else")
    parser.add_argument("--workers", type=int, default=DEFAULT_WORKERS)
    parser.add_argument("--time-limit", type=float, default=None, metavar="SECONDS",
                        help="stop after this long; finished knots stay in the cache and a later run resumes")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="table names (K12a5 ...) instead of all")
    args = parser.parse_args(argv)
    np.seterr(all="ignore")
    names = args.only or list(table_names())
    unknown = sorted(set(names) - set(table_names()))
    if unknown:
        parser.error(f"not twelve-crossing table knots: {' '.join(unknown)}")
    if args.tighten:
        return 0 if tighten_knots(names, args.workers, args.time_limit) else 2
    if args.level:
        return 0 if level_knots(names, args.workers, args.time_limit) else 2
    complete = fill(names, args.workers, CACHE, args.time_limit)
    if args.cache_only or not complete:
        return 0 if complete else 2
    if args.check and args.only:
        parser.error("--check compares the whole table")
    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            write(Path(tmp), entries(table_names()))
            diffs = compare(Path(tmp))
        for d in diffs:
            print(f"differs: {d}")
        print("coordinate files check: " + ("OK, they regenerate byte for byte from the cache" if not diffs
                                            else f"{len(diffs)} files differ"))
        return 1 if diffs else 0
    if args.only is None:
        clear_folder(ROOT)
    # a part of the table writes its files only: the report covers the whole table
    write(ROOT, entries(names), with_report=args.only is None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
