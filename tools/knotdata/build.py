"""What is generated: the catalogue of files, the jobs that make each verified curve, and the writers."""

from __future__ import annotations

import multiprocessing
import os
from pathlib import Path

import numpy as np

from . import construct, curves, formats, geometry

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


def run_polygon_job(job: tuple) -> dict:
    """job = (tag, table name, kind, relax steps, vertices): a coordinate polygon, verified as written."""
    tag, name, kind, steps, vertices = job
    from . import thickness, verify

    for rot in range(3):
        polys = list(curves.relaxed_braid(name, rot, steps))
        pts = geometry.resample_by_arclength(polys[0] - polys[0].mean(axis=0), vertices)
        # scale the polygon so that its smooth interpolant has tube diameter 1
        rows, _ = geometry.fourier_fit(pts, vertices // 2 - 1)
        d = thickness.tube_diameter([(rows, np.zeros(3))])["D"]
        pts = pts / d
        res = verify.identify([pts], name, kind)
        seg = geometry.min_nonlocal_segment_distance(pts, 2)
        if res["ok"] and seg > 0.0:
            break
    return {"tag": tag, "name": name, "ok": bool(res["ok"]) and seg > 0.0, "points": pts,
            "check": res["check"], "min_segment_distance": seg, "steps": steps,
            "word": list(curves.braid_word(name, rot)), "reason": "" if res["ok"] else res["check"]}


def run_jobs(func, jobs: list[tuple], workers: int) -> list[dict]:
    if workers <= 1:
        return [func(j) for j in jobs]
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(workers) as pool:
        return pool.map(func, jobs, chunksize=1)


def closed_form(tag: str, name: str, kind: str, rows: np.ndarray, construction: str) -> dict:
    c = [(rows, np.zeros(3))]
    res = curves.check(c, name, kind)
    facts = curves.measure(c)
    return {"tag": tag, "name": name, "ok": res["ok"], "curves": c, "harmonics": len(rows),
            "check": res["check"], "construction": construction, **facts,
            "reason": "" if res["ok"] else res["check"]}
