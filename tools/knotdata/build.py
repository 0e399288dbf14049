"""What is generated: the catalogue of files, the jobs that make each verified curve, and the writers."""

from __future__ import annotations

import multiprocessing
import os
from pathlib import Path

import numpy as np

from . import construct, curves, formats, tighten

DATE = "2026-12-14"
AUTHOR = "Tolvane tools/knotdata"
NOT_TIGHT = "smooth, not tight"

# ---------------------------------------------------------------------------------------------
# Curve jobs. A job is a plain tuple so that it can be sent to a worker process; its result is a
# dict with the written curves (rows, offset per component) and the facts for headers and report.
# ---------------------------------------------------------------------------------------------

RELAX_STEPS = 600
MAX_ROPE_RATIO = 4000.0


def ladder(first: int) -> list[int]:
    steps = [first, first + 5, first + 10, 21, 30, 40, 50, 64]
    return sorted({k for k in steps if k >= first})


def run_fit_job(job: tuple) -> dict:
    """job = (tag, table name, kind, braid rotation, relax steps, harmonics, decimals, scale_to_D, keep_offset)."""
    tag, name, kind, rotate, steps, harmonics, decimals, to_unit_d, keep_offset = job
    tried = []
    # another rotation of the braid word (a conjugate braid) gives another start when all fits fail
    for rot, k, taper in [(r, k, t) for r in (rotate, rotate + 1, rotate + 2)
                          for k in ladder(harmonics) for t in (12.0, 6.0, 0.0)]:
        word = curves.braid_word(name, rot)
        polys = list(curves.relaxed_braid(name, rot, steps))
        fit = curves.fit_components(polys, k, keep_offset, taper)
        facts = curves.measure(fit)
        factor = 1.0 / facts["D"] if to_unit_d else 1.0
        rounded = [(np.round(r * factor, decimals), np.round(o * factor, decimals)) for r, o in fit]
        res = curves.check(rounded, name, kind)
        if (rot, k) not in tried:
            tried.append((rot, k))
        if res["ok"]:
            final = curves.measure(rounded)
            # a fit whose tube is far thinner than its length (a near-cusp or a near-touch left by
            # the fit) is useless as data, though correct; take the next candidate instead
            if final["D"] <= 0.0 or final["L"] / final["D"] > MAX_ROPE_RATIO:
                continue
            return {"tag": tag, "name": name, "ok": True, "curves": rounded, "harmonics": k, "taper": taper,
                    "vertices": [len(p) for p in polys],
                    "tried": tried, "word": list(word), "steps": steps, "check": res["check"], **final}
    return {"tag": tag, "name": name, "ok": False, "tried": tried,
            "reason": f"no fit (braid rotation, harmonics) in {tried} passed identification as {name} "
                      f"with L/D at most {MAX_ROPE_RATIO:g}"}


# tapers tried on a tight polygon of N vertices: cutoff k0 = N / divisor
TAPER_DIVISORS = (2.0, 2.5, 3.0, 4.0)
# a fit is close enough to its polygon when its L/D is at most this fraction above the polygon's
FIT_SLACK = 0.03


def crossing_number(name: str) -> int:
    digits = name.lstrip("K")
    return int(digits.split("_")[0]) if "_" in digits else int(digits[:2])


def rope_bound(name: str) -> float | None:
    """The L/D a written curve of this knot should not exceed: the trefoil's and figure-eight's own
    bounds, else 4.25 + 4.20 c (which every published tight knot of up to eleven crossings meets)
    for up to nine crossings; None above."""
    own = {"3_1": 16.6, "4_1": 21.6}
    if name in own:
        return own[name]
    c = crossing_number(name)
    return 4.25 + 4.20 * c if c <= 9 else None


# A database knot whose tightened polygon ends more than MORE_STARTS_ABOVE above its bound gets more
# starts, and the least written L/D is kept: EXTRA_ROTATIONS further rotations of the braid word
# (conjugate braids: other embeddings), then the best polygon so far moved by a smooth displacement
# (fixed seeds) and tightened again, and last the best polygon given a finer round. The choices are
# made on the polygons' L/D, so they are the same for every job of the knot and run once.
MORE_STARTS_ABOVE = 1.05
EXTRA_ROTATIONS = 3
# The displacement is the sum of harmonics 1..PERTURB_HARMONICS along the polygon with normal random
# coefficients, scaled to PERTURB_SIZE tube diameters at most: points at least D apart stay more than
# D/2 apart while every point moves, and neighbouring points move nearly alike, so no strand passes
# through another and the knot is kept.
PERTURB_SEEDS = (1, 2)
PERTURB_HARMONICS = 3
PERTURB_SIZE = 0.25
PERTURB_ROUNDS = (96, 144)
FINE_ROUNDS = (144, 192)


def tighten_job(job: tuple) -> dict:
    """job = (name, braid rotation, relax steps, more starts): the starts of that knot, for the cache."""
    starts = tight_starts(*job)
    best = min((s for s in starts if not s["lost"]), key=lambda s: s["ropelength"], default=starts[0])
    return {"job": job, "ropelength": best["ropelength"], "rounds": best["rounds"], "lost": best["lost"],
            "starts": len(starts)}


def tight_start(name: str, rot: int, steps: int) -> dict:
    from . import verify

    polys = curves.relaxed_braid(name, rot, steps)
    kind = curves.table_kind(name)
    st = tighten.stage(name, polys[0], accept=lambda pts: verify.identify([pts], name, kind)["ok"])
    return dict(st, rot=rot, label=rot)


def tight_starts(name: str, rot: int, steps: int, more: bool) -> list[dict]:
    """The tightened starts of a knot in the order they are tried: the relaxed braid closure of
    rotation `rot`, and with `more` the further starts (see MORE_STARTS_ABOVE) while the best
    polygon is still that far above the knot's bound."""
    starts = [tight_start(name, rot, steps)]
    bound = rope_bound(name)

    def best() -> dict | None:
        return min((s for s in starts if not s["lost"]), key=lambda s: s["ropelength"], default=None)

    def loose() -> bool:
        b = best()
        return b is None or b["ropelength"] > MORE_STARTS_ABOVE * bound

    if not more or bound is None or not loose():
        return starts
    starts += [tight_start(name, rot + r, steps) for r in range(1, EXTRA_ROTATIONS + 1)]
    if best() is None:
        return starts
    base = best()
    for seed in PERTURB_SEEDS:
        if loose():
            starts.append(restart(name, base, displaced(base["points"], seed), PERTURB_ROUNDS,
                                  f"moved by a smooth random displacement of at most {PERTURB_SIZE:g} D "
                                  f"(seed {seed})", f"rotation {base['rot']} displaced {seed}"))
    if loose():
        base = best()
        starts.append(restart(name, base, base["points"], FINE_ROUNDS, "given a finer round",
                              f"{base['label']} finer"))
    return starts


def displaced(points: np.ndarray, seed: int) -> np.ndarray:
    pts = np.asarray(points, float)
    t = 2.0 * np.pi * np.arange(len(pts)) / len(pts)
    coeffs = np.random.default_rng(seed).standard_normal((PERTURB_HARMONICS, 2, 3))
    k = np.arange(1, PERTURB_HARMONICS + 1)[:, None]
    move = np.cos(k * t).T @ coeffs[:, 0] + np.sin(k * t).T @ coeffs[:, 1]
    return pts + move * (PERTURB_SIZE / float(np.linalg.norm(move, axis=1).max()))


def restart(name: str, base: dict, start: np.ndarray, rounds: tuple[int, ...], how: str, label: str) -> dict:
    """The tight polygon `base`, changed to `start` (`how`), tightened again through `rounds`."""
    from . import verify

    kind = curves.table_kind(name)
    st = tighten.stage(name, start, rounds=rounds,
                       accept=lambda pts: verify.identify([pts], name, kind)["ok"])
    history = base.get("history", []) + [(base["rounds"], how)]
    return dict(st, rot=base["rot"], label=label, history=history)


def run_tight_job(job: tuple) -> dict:
    """job = (tag, table name, kind, braid rotation, relax steps, first harmonic count, decimals).

    The relaxed polygon of the table diagram is tightened (tighten.stage), turned into the table
    diagram's mirror image where it is the other one, fitted, scaled to D = 1, rounded and identified.
    A start that lost the knot, or whose fits all fail identification, is followed by the next
    rotation of the braid word (another embedding). A database knot far above its bound has more
    starts (tight_starts); the fit with the least L/D is kept.
    """
    tag, name, kind, rotate, steps, harmonics, decimals = job
    tried = []
    best = None

    def consider(st: dict) -> None:
        nonlocal best
        if st["lost"]:
            tried.append((st["label"], "lost the knot in a round", None))
            return
        res = fit_tight(tag, name, kind, st, harmonics, decimals, steps)
        tried.append((st["label"], round(st["ropelength"], 4), round(res["L"] / res["D"], 4) if res["ok"] else None))
        if res["ok"] and (best is None or res["L"] / res["D"] < best["L"] / best["D"]):
            best = res

    starts = tight_starts(name, rotate, steps, tag.startswith("db:"))
    for st in starts:
        consider(st)
    # another start costs a whole tightening: without more starts, the next rotations are taken
    # only while no start gave a fit that passed identification (a start above its bound is
    # reported as it is)
    for rot in range(rotate + len(starts), rotate + 3):
        if best is not None:
            break
        consider(tight_start(name, rot, steps))
    if best is None:
        return {"tag": tag, "name": name, "ok": False, "tried": tried,
                "reason": f"no tightened start (braid rotation, polygon L/D, written L/D) in {tried} gave a fit "
                          f"that passed identification as {name}"}
    return dict(best, tried=tried)


def fit_tight(tag: str, name: str, kind: str, st: dict, harmonics: int, decimals: int, steps: int) -> dict:
    from . import verify

    points = np.array(st["points"], dtype=float)
    table = curves.table_link(name)
    before = verify.mirror_image([points], table)
    if before["verdict"] == "mirror":
        points = points * np.array([1.0, 1.0, -1.0])
    ladder = [harmonics] if harmonics >= 64 else sorted({k for k in (harmonics, 16, 24, 32, 48, 64) if k >= harmonics})
    rope = st["ropelength"]
    candidates = []
    chosen = None
    for k in ladder:
        here = []
        for div in TAPER_DIVISORS:
            fit = curves.fit_polygon(points, k, len(points) / div)
            d = curves.measure(fit)["D"]
            if not d > 0.0:
                continue
            rounded = [(np.round(r / d, decimals), np.round(o / d, decimals)) for r, o in fit]
            final = curves.measure(rounded)
            if final["D"] > 0.0:
                here.append((final["L"] / final["D"], k, div, rounded, final))
        here.sort(key=lambda c: c[0])
        candidates += here
        if here and here[0][0] <= (1.0 + FIT_SLACK) * rope:
            chosen = _first_identified(here, name, kind)
            if chosen:
                break
    if chosen is None:
        candidates.sort(key=lambda c: c[0])
        chosen = _first_identified(candidates, name, kind)
    if chosen is None:
        return {"tag": tag, "name": name, "ok": False, "L": 0.0, "D": 1.0}
    (ratio, k, div, rounded, final), check = chosen
    after = verify.mirror_image(curves.sample(rounded), table)
    return {"tag": tag, "name": name, "ok": True, "curves": rounded, "harmonics": k, "taper_divisor": div,
            "polygon_vertices": len(points), "polygon_ropelength": rope, "rounds": st["rounds"],
            "history": st.get("history", []),
            "word": list(curves.braid_word(name, st["rot"])), "steps": steps, "check": check["check"],
            "mirrored": before["verdict"] == "mirror", "chirality": after, **final}


def tight_text(res: dict) -> str:
    """How a tightened curve was made, for headers and the report."""
    word = " ".join(str(v) for v in res["word"])
    mirror = "; reflected in z = 0 into the table diagram's mirror image" if res["mirrored"] else ""
    stages = list(res.get("history", [])) + [(res["rounds"], None)]
    made = ""
    for k, (rounds, how) in enumerate(stages):
        sizes = ", ".join(str(r["vertices"]) for r in rounds)
        steps = sum(r["steps"] for r in rounds)
        made += ("tightened" if k == 0 else " and tightened again") + \
            f" as an equilateral polygon by the library's tube tightener in rounds of {sizes} vertices ({steps} steps)"
        made += f", then {how}," if how else ""
    return (f"closure of the braid word [{word}] (from the knot table's diagram) lifted to 3-D, relaxed by "
            f"{res['steps']} steps of a self-repelling flow, {made} to polygon L/D = "
            f"{res['polygon_ropelength']:.4f}{mirror}; fitted with {res['harmonics']} harmonics tapered by "
            f"exp(-(k/k0)^2), k0 = {res['polygon_vertices']}/{res['taper_divisor']:g}; scaled to tube diameter 1")


def _first_identified(candidates, name: str, kind: str):
    for cand in candidates:
        check = curves.check(cand[3], name, kind)
        if check["ok"]:
            return cand, check
    return None


def run_jobs(func, jobs: list[tuple], workers: int):
    """The results of func over the jobs, yielded as they finish (so a caller can report progress)."""
    if workers <= 1:
        yield from (func(j) for j in jobs)
        return
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(workers) as pool:
        yield from pool.imap_unordered(func, jobs, chunksize=1)


def closed_form(tag: str, name: str, kind: str, rows: np.ndarray, construction: str) -> dict:
    c = [(rows, np.zeros(3))]
    res = curves.check(c, name, kind)
    facts = curves.measure(c)
    return {"tag": tag, "name": name, "ok": res["ok"], "curves": c, "harmonics": len(rows),
            "check": res["check"], "construction": construction, **facts,
            "reason": "" if res["ok"] else res["check"]}
