"""The tightening stage: a closed polygon made tight by the library's own tube tightener.

`stage(knot, polygon)` resamples the polygon to equal arc length, scales it to tube diameter 1 and
tightens it with `resolved_tube_tighten` in rounds of growing vertex count. Each round's result is
cached under tools/knotdata/cache/ in a file named by a hash of everything that determines it (the
knot, the start polygon as written to ten significant digits, the rounds so far and the stage
parameters), so a re-run reads it back and a run stopped part-way resumes at the last finished
round. The cached points are the exact doubles the stage produced (written by repr, which reads
back bit for bit), so a tree regenerated from a committed cache is the same byte for byte.

Why the skip changes: the polygon's thickness counts only edge pairs more than `skip` edges apart,
and along a bend of radius D/2 the chords of nearer neighbours are shorter than D although nothing
touches. The skip is therefore kept near 1 + (pi/2) N D / L (the arc of half a turn at the
tightest bend allowed), and raised as the curve tightens and L/D falls; after a raise the polygon
is rescaled to thickness 1/2 under the new skip, since the tightener's lengths are absolute.
"""

from __future__ import annotations

import hashlib
import json
import math
import os
import tempfile
import time
from pathlib import Path

import numpy as np

CACHE = Path(__file__).resolve().parent / "cache"
# bump when anything below changes what a round produces: old cache entries then stop matching
STAGE_VERSION = 6
ROUNDS = (48, 96, 144)
STEPS_PER_CALL = 100
# a round ends when a call of STEPS_PER_CALL steps lowers L/D by less than this fraction, or at the cap
LEVEL_TOL = 2e-4
MAX_STEPS = {96: 1500, 144: 600}
# the first round starts loose, where steps are cheap and many are needed; a first round on more
# than FINE_FROM vertices (a start no coarser resampling keeps) gets FIRST_MAX_STEPS (FINE_FROM / N)^3
# steps, since a step's cost grows about as the cube of the vertex count
FIRST_MAX_STEPS = 20000
FINE_FROM = 128
# A relaxed start can have strands much closer than a coarse edge: resampled to 48 vertices it may
# be another knot. The first round takes the smallest of these counts whose resampled start is
# still the knot (the caller's `accept`), or the start's own vertices when none is. A first round
# finer than the next one runs until its edges are below NEXT_EDGE diameters (then the coarser
# resampling moves no point by more than a small fraction of D) besides the usual ending.
FIRST_COUNTS = (48, 64, 96, 128, 192, 256, 384)
NEXT_EDGE = 0.75
MAX_STEP_SIZE = 0.01  # in tube diameters, since the polygon is scaled to D = 1
# A loose start (L/D in the thousands where the relaxation left two strands close) needs its vertices
# moved by many diameters; the first trial step is therefore at least this fraction of an edge
# length, and the line search shortens it where contacts need that. It never exceeds
# MAX_SAFE_STEP: the tube is checked only where a step lands, and strands at least D apart whose
# points move less than D/2 each cannot pass through each other on the way.
STEP_EDGE_FRACTION = 0.05
MAX_SAFE_STEP = 0.4
# Edges grow unequal as a polygon tightens, and the tightener stops a run ("skip_window_contact")
# where two strands inside the index skip, far apart along the curve, come to touch; resampled at
# equal arc length (and the skip and scale taken anew) the polygon goes on. At most this many times
# a round, and never after a call that made no step.
WINDOW_RESAMPLES = 20


def polygon_text(points: np.ndarray) -> str:
    """The start polygon as the cache key sees it: coordinates to 1e-10 of the polygon's extent, so
    that last-bit differences of the relaxation between machines still find the cached rounds."""
    points = np.asarray(points, float)
    extent = float(np.max(np.abs(points))) if points.size else 0.0
    scaled = np.round(points / extent, 10) + 0.0 if extent > 0.0 else points + 0.0  # + 0.0 turns -0.0 into 0.0
    return f"{extent:.9e}\n" + "\n".join(" ".join(f"{v:.10f}" for v in p) for p in scaled)


def round_key(knot: str, start: np.ndarray, rounds: tuple[int, ...], level_tol: float = LEVEL_TOL) -> str:
    inputs = {"version": STAGE_VERSION, "knot": knot, "rounds": list(rounds), "steps_per_call": STEPS_PER_CALL,
              "level_tol": level_tol, "max_steps": [MAX_STEPS.get(n, 600) for n in rounds[1:]],
              "max_step_size": MAX_STEP_SIZE, "step_edge_fraction": STEP_EDGE_FRACTION,
              "max_safe_step": MAX_SAFE_STEP, "window_resamples": WINDOW_RESAMPLES,
              "first_counts": list(FIRST_COUNTS), "next_edge": NEXT_EDGE, "first_max_steps": FIRST_MAX_STEPS}
    digest = hashlib.sha256()
    digest.update(json.dumps(inputs, sort_keys=True).encode())
    digest.update(polygon_text(start).encode())
    return digest.hexdigest()[:24]


def cache_path(knot: str, key: str, cache_dir: Path) -> Path:
    safe = "".join(ch if ch.isalnum() or ch in "_-" else "-" for ch in knot)
    return cache_dir / f"{safe}.{key}.json"


def read_entry(path: Path) -> dict | None:
    if not path.exists():
        return None
    entry = json.loads(path.read_text(encoding="utf-8"))
    entry["points"] = np.array(entry["points"], dtype=float)
    return entry


def write_entry(path: Path, entry: dict) -> None:
    body = dict(entry, points=[[float(v) for v in p] for p in entry["points"]])
    write_bytes(path, (json.dumps(body, indent=1) + "\n").encode("utf-8"))


def write_bytes(path: Path, data: bytes) -> None:
    """Written beside the target and renamed into place, so an interrupted write leaves the old file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix="." + path.name, suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as fh:
            fh.write(data)
            fh.flush()
            os.fsync(fh.fileno())
        os.chmod(tmp, 0o644)  # mkstemp makes the file private; data files are readable by all
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def resample(points: np.ndarray, count: int) -> np.ndarray:
    from .geometry import resample_by_arclength

    return resample_by_arclength(np.asarray(points, float), count)


def scaled_to_unit(points: np.ndarray, skip: int, native) -> np.ndarray:
    tube = native.resolved_tube_analyze(points.tolist(), skip)
    return points * (0.5 / tube.thickness_rad)


def tighten_round(points: np.ndarray, vertices: int, max_steps: int, until: float = 0.0,
                  level_tol: float = LEVEL_TOL) -> tuple[np.ndarray, dict]:
    """One round: `vertices` points at equal arc length (taken as they are when there are that
    many), tightened until L/D levels off or is at most `until`."""
    from tolvane import _native, tightening

    started = time.perf_counter()
    pts = np.asarray(points, float) - np.mean(points, axis=0)
    if len(pts) != vertices:
        pts = resample(pts, vertices)
    skip = tightening.tube_skip(pts)
    pts = scaled_to_unit(pts, skip, _native)
    start_rope = _native.resolved_tube_analyze(pts.tolist(), skip).ropelength_diam
    options = _native.TighteningOptions()
    options.skip_neighbors = skip
    options.max_steps = STEPS_PER_CALL
    options.max_step_size = MAX_STEP_SIZE
    done, rope, reason, resamples = 0, start_rope, "max_steps", 0
    while done < max_steps:
        options.max_steps = min(STEPS_PER_CALL, max_steps - done)
        options.max_step_size = min(MAX_SAFE_STEP, max(MAX_STEP_SIZE, STEP_EDGE_FRACTION * rope / vertices))
        result = _native.resolved_tube_tighten(pts.tolist(), options)
        pts, done, reason = np.array(result.points), done + len(result.steps), result.reason
        new_rope = result.metrics.ropelength_diam
        if reason == "skip_window_contact" and result.steps and resamples < WINDOW_RESAMPLES:
            resamples += 1
            pts = resample(pts, vertices)
            skip = max(skip, tightening.tube_skip(pts))
            options.skip_neighbors = skip
            pts = scaled_to_unit(pts, skip, _native)
            rope = _native.resolved_tube_analyze(pts.tolist(), skip).ropelength_diam
            continue
        wanted = max(2, min(vertices // 4, int(round(1 + 0.5 * math.pi * vertices / new_rope))))
        if wanted > skip:
            skip = wanted
            options.skip_neighbors = skip
            pts = scaled_to_unit(pts, skip, _native)
            rope = _native.resolved_tube_analyze(pts.tolist(), skip).ropelength_diam
            continue
        levelled = rope - new_rope < level_tol * new_rope
        rope = new_rope
        if reason != "max_steps" or levelled or rope <= until:
            break
    facts = {"vertices": vertices, "skip": skip, "steps": done, "start_ropelength": start_rope,
             "ropelength": rope, "reason": reason, "seconds": round(time.perf_counter() - started, 1)}
    if resamples:
        facts["resamples"] = resamples
    return pts, facts


def first_polygon(start: np.ndarray, accept, least: int = FIRST_COUNTS[0]) -> np.ndarray:
    """The first round's polygon: the start resampled to the fewest vertices (at least `least`, see
    FIRST_COUNTS) that, with its close approaches opened, is still the knot; else the start itself
    with its close approaches opened."""
    for count in [least] + [c for c in FIRST_COUNTS if c > least]:
        if count >= len(start):
            break
        candidate = open_close_approaches(resample(start, count))
        if accept is None or accept(candidate):
            return candidate
    return open_close_approaches(start)


def stage(knot: str, start: np.ndarray, rounds: tuple[int, ...] = ROUNDS, accept=None, cache_dir: Path | None = None,
          compute: bool = True, level_tol: float = LEVEL_TOL) -> dict | None:
    """The tight polygon of `knot` grown from `start` through `rounds`, from the cache where it can.

    `accept(points) -> bool` says whether a polygon is still the knot: it picks the first round's
    vertex count (see FIRST_COUNTS) and checks every round's result; a round that lost the knot ends
    the stage ("lost" in its facts, later rounds not run). It must be deterministic, as the cache key
    does not hold it. Returns {"points", "rounds": [facts of each round], "ropelength", "skip",
    "key", "lost"}; with compute=False only the cache is read and a missing entry gives None.
    """
    cache_dir = CACHE if cache_dir is None else cache_dir
    start = np.asarray(start, float)
    keys = [round_key(knot, start, tuple(rounds[: r + 1]), level_tol) for r in range(len(rounds))]
    done = 0
    pts, facts = start, []
    for r in range(len(rounds) - 1, -1, -1):
        entry = read_entry(cache_path(knot, keys[r], cache_dir))
        if entry is not None:
            done, pts, facts = r + 1, entry["points"], entry["rounds"]
            break
    if done < len(rounds) and not compute and not (facts and facts[-1].get("lost")):
        return None
    for r in range(done, len(rounds)):
        if facts and facts[-1].get("lost"):
            break
        if r == 0:
            pts = first_polygon(start, accept, rounds[0])
            count = len(pts)
            fine = len(rounds) > 1 and count > rounds[1]
            cap = FIRST_MAX_STEPS if count <= FINE_FROM else int(FIRST_MAX_STEPS * (FINE_FROM / count) ** 3)
            pts, fact = tighten_round(pts, count, cap, NEXT_EDGE * rounds[1] if fine else 0.0, level_tol)
        else:
            pts, fact = tighten_round(pts, rounds[r], MAX_STEPS.get(rounds[r], 600), level_tol=level_tol)
        if accept is not None and not accept(pts):
            fact["lost"] = True
        facts = facts + [fact]
        write_entry(cache_path(knot, keys[r], cache_dir),
                    {"knot": knot, "key": keys[r], "rounds": facts, "points": pts})
    return {"points": pts, "rounds": facts, "ropelength": facts[-1]["ropelength"], "skip": facts[-1]["skip"],
            "key": keys[-1], "lost": bool(facts[-1].get("lost"))}


# ---------------------------------------------------------------------------------------------
# The road: a last round that goes on until L/D levels off
# ---------------------------------------------------------------------------------------------

# A round above ends at the first call that is not "max_steps", and a stalled call (the line search
# found no step, strands inside the skip touched) is not a level: respaced to equal edges along the
# spline through it the polygon goes on, often far. The road (tolvane.tightening.tighten_road) does
# that: it respaces a stalled polygon where that holds the tube (and keeps the knot), and ends when the
# last ROAD_PATIENCE calls lowered L/D by less than ROAD_TOL, when a stalled polygon cannot be respaced
# without thinning the tube (a jammed polygon), or after ROAD_MAX_CALLS calls. It runs at the start's
# own vertex count kept within ROAD_VERTICES: fewer leave edges near D long on a loose start, more cost
# several times as much a call. Bump ROAD_VERSION when anything here or in tolvane.tightening changes
# what a road produces.
ROAD_VERSION = 2
ROAD_VERTICES = (96, 144)
ROAD_PATIENCE = 15
ROAD_TOL = 1e-3
ROAD_MAX_CALLS = 400


def road_vertices(count: int) -> int:
    return min(ROAD_VERTICES[1], max(ROAD_VERTICES[0], count))


def road_key(knot: str, start: np.ndarray, vertices: int | None = None) -> str:
    from tolvane import tightening

    vertices = road_vertices(len(start)) if vertices is None else vertices
    inputs = {"road_version": ROAD_VERSION, "knot": knot, "vertices": vertices,
              "patience": ROAD_PATIENCE, "tol": ROAD_TOL, "max_calls": ROAD_MAX_CALLS,
              "step_edge_fraction": tightening.STEP_EDGE_FRACTION, "safe_step": tightening.SAFE_STEP,
              "more_vertices": list(tightening.MORE_VERTICES), "speed_pieces": tightening.SPEED_PIECES}
    digest = hashlib.sha256()
    digest.update(json.dumps(inputs, sort_keys=True).encode())
    digest.update(polygon_text(start).encode())
    return digest.hexdigest()[:24]


def road(knot: str, start: np.ndarray, vertices: int | None = None, accept=None, cache_dir: Path | None = None,
         compute: bool = True) -> dict | None:
    """The road from the tight polygon `start` at `vertices` (by default its own count within
    ROAD_VERTICES), from the cache where it can: {"points" (D = 1 under "skip"), "fact" (the round's
    facts, "reason" why the road ended), "ropelength", "skip", "key", "lost"}; with compute=False None
    when the cache has no entry. `accept(points) -> bool` says whether the road's polygon is still the
    knot (it must be deterministic, as the key does not hold it)."""
    from tolvane import tightening

    cache_dir = CACHE if cache_dir is None else cache_dir
    start = np.asarray(start, float)
    vertices = road_vertices(len(start)) if vertices is None else vertices
    key = road_key(knot, start, vertices)
    path = cache_path(knot, key, cache_dir)
    entry = read_entry(path)
    if entry is None:
        if not compute:
            return None
        started = time.perf_counter()
        done = tightening.tighten_road(start, vertices, patience=ROAD_PATIENCE, tol=ROAD_TOL,
                                       max_calls=ROAD_MAX_CALLS)
        fact = {"vertices": len(done.points), "skip": done.skip, "steps": sum(c.steps for c in done.calls),
                "calls": len(done.calls), "start_ropelength": done.start_ropelength, "ropelength": done.ropelength,
                "reason": done.reason, "stalls": sum(c.reason != "max_steps" for c in done.calls),
                "respaced": sum(c.respaced for c in done.calls), "seconds": round(time.perf_counter() - started, 1)}
        if accept is not None and not accept(done.points):
            fact["lost"] = True
        entry = {"knot": knot, "key": key, "road": fact, "points": done.points}
        write_entry(path, entry)
    fact = entry["road"]
    return {"points": entry["points"], "fact": fact, "ropelength": fact["ropelength"], "skip": fact["skip"],
            "key": key, "lost": bool(fact.get("lost"))}


# The levelling stage (coordinates.level) runs the road as the README gives it: tighten_road's own defaults
# (ROAD_PATIENCE calls lowering the least L/D by less than ROAD_TOL, at most LEVEL_MAX_CALLS calls) at a
# count the caller sets, both to take a written file further and, cut to a few calls, to check that a file
# is levelled. Its entries are keyed apart from the ladder's roads (LEVEL_VERSION), so those keep reproducing
# the files not levelled yet. Bump LEVEL_VERSION when anything here or in tolvane.tightening changes what a
# levelling road produces.
LEVEL_VERSION = 1
LEVEL_MAX_CALLS = 500


def level_key(knot: str, start: np.ndarray, vertices: int, max_calls: int) -> str:
    from tolvane import tightening

    inputs = {"level_version": LEVEL_VERSION, "knot": knot, "vertices": vertices, "max_calls": max_calls,
              "patience": ROAD_PATIENCE, "tol": ROAD_TOL, "step_edge_fraction": tightening.STEP_EDGE_FRACTION,
              "safe_step": tightening.SAFE_STEP, "more_vertices": list(tightening.MORE_VERTICES),
              "speed_pieces": tightening.SPEED_PIECES}
    digest = hashlib.sha256()
    digest.update(json.dumps(inputs, sort_keys=True).encode())
    digest.update(polygon_text(start).encode())
    return digest.hexdigest()[:24]


def level_road(knot: str, start: np.ndarray, vertices: int, max_calls: int = LEVEL_MAX_CALLS,
               keep_below: float = math.inf, cache_dir: Path | None = None, compute: bool = True) -> dict | None:
    """`tolvane.tightening.tighten_road(start, vertices)` with its defaults but at most `max_calls` calls, from
    the cache where it can: {"points" (D = 1 under "skip"; None where the road's least L/D is not below
    `keep_below`, as a check that passes needs no polygon), "fact" (its facts: "least", the least L/D from its
    respaced start on, and "reason", why it ended), "ropelength" (the least of its candidates, its input's
    included), "skip", "key"}; with compute=False None when the cache has no entry.

    The input is left out of "least": the road measures it under its own skip, which on a tight polygon of
    unequal edges can be another than the one its file states."""
    from tolvane import tightening

    cache_dir = CACHE if cache_dir is None else cache_dir
    start = np.asarray(start, float)
    key = level_key(knot, start, vertices, max_calls)
    path = cache_path(knot, key, cache_dir)
    if not path.exists():
        if not compute:
            return None
        started = time.perf_counter()
        done = tightening.tighten_road(start, vertices, patience=ROAD_PATIENCE, tol=ROAD_TOL, max_calls=max_calls)
        fact = {"vertices": len(done.points), "skip": done.skip, "steps": sum(c.steps for c in done.calls),
                "calls": len(done.calls), "input_ropelength": done.input_ropelength,
                "start_ropelength": done.start_ropelength, "ropelength": done.ropelength,
                "least": min([done.start_ropelength] + [c.ropelength for c in done.calls]),
                "kept_input": done.kept_input, "reason": done.reason,
                "stalls": sum(c.reason != "max_steps" for c in done.calls),
                "respaced": sum(c.respaced for c in done.calls), "seconds": round(time.perf_counter() - started, 1)}
        body = {"knot": knot, "key": key, "level": fact,
                "points": [[float(v) for v in p] for p in done.points] if fact["least"] < keep_below else None}
        write_bytes(path, (json.dumps(body, indent=1) + "\n").encode("utf-8"))
    entry = json.loads(path.read_text(encoding="utf-8"))
    fact = entry["level"]
    points = None if entry["points"] is None else np.array(entry["points"], dtype=float)
    return {"points": points, "fact": fact, "ropelength": fact["ropelength"], "skip": fact["skip"], "key": key}


# ---------------------------------------------------------------------------------------------
# Opening close approaches of a relaxed start
# ---------------------------------------------------------------------------------------------

OPEN_TARGET = 0.5  # edges more than two apart are pushed to at least this many mean edge lengths apart
OPEN_PASSES = 400


def open_close_approaches(points: np.ndarray) -> np.ndarray:
    """The start with its close approaches pushed apart, unchanged where there are none.

    The relaxation repels vertices, so two long edges can cross close to each other with their
    vertices far apart; the tube of such a start is as thin as that gap, and tightening it means
    shrinking everything else to that scale. Here the closest pair of edges (more than two apart)
    is pushed apart along the line of its closest points, one pair at a time, until all such
    pairs are OPEN_TARGET mean edge lengths apart. Each push moves the four vertices of the two
    edges by less than a quarter of the distance from those edges' neighbourhood to any other edge,
    so no two edges pass through each other.
    """
    from .geometry import _seg_seg, edge_vectors, segment_distances

    pts = np.array(points, dtype=float)
    n = len(pts)
    if n < 8:
        return pts
    target = OPEN_TARGET * float(np.linalg.norm(edge_vectors(pts), axis=1).mean())
    for _ in range(OPEN_PASSES):
        dist, ii, jj = segment_distances(pts, 2)
        k = int(np.argmin(dist))
        if dist[k] >= target:
            break
        i, j = int(ii[k]), int(jj[k])
        near = np.isin(ii, [(i + d) % n for d in (-1, 0, 1)]) | np.isin(jj, [(i + d) % n for d in (-1, 0, 1)]) \
            | np.isin(ii, [(j + d) % n for d in (-1, 0, 1)]) | np.isin(jj, [(j + d) % n for d in (-1, 0, 1)])
        group_i = {(i + d) % n for d in (-1, 0, 1)}
        group_j = {(j + d) % n for d in (-1, 0, 1)}
        gi, gj = list(group_i), list(group_j)
        between = (np.isin(ii, gi) & np.isin(jj, gj)) | (np.isin(ii, gj) & np.isin(jj, gi))
        others = dist[near & ~between]
        room = float(others.min()) if others.size else target
        # closest points of the two edges, by a fine search along both (the pair is far from parallel
        # or its distance would be shared by neighbours; either way the direction is what matters)
        s = np.linspace(0.0, 1.0, 33)
        a0, da = pts[i], edge_vectors(pts)[i]
        b0, db = pts[j], edge_vectors(pts)[j]
        pa = a0 + s[:, None] * da
        pb = b0 + s[:, None] * db
        gaps = np.linalg.norm(pa[:, None, :] - pb[None, :, :], axis=2)
        si, sj = np.unravel_index(int(np.argmin(gaps)), gaps.shape)
        away = pa[si] - pb[sj]
        norm = float(np.linalg.norm(away))
        if norm == 0.0:
            break
        away /= norm
        move = min(0.5 * (target - dist[k]), 0.25 * room)
        if move <= 1e-12:
            break
        trial = pts.copy()
        trial[[i, (i + 1) % n]] += move * away
        trial[[j, (j + 1) % n]] -= move * away
        new = _seg_seg(trial[[i]], edge_vectors(trial)[[i]], trial[[j]], edge_vectors(trial)[[j]])[0]
        if new <= dist[k]:
            break
        pts = trial
    return pts
