"""Knot-type identification of 3-D curves, independent of how the curves were built.

A curve set is projected onto a plane (a fixed generic rotation), its crossings are read into a
planar-diagram code, and the code is identified: hyperbolic knots and links by an isometry of their
exteriors with the table entry's exterior, torus knots and links by the Alexander polynomial and the
absence of a hyperbolic structure. The identification is up to mirror image.
"""

from __future__ import annotations

import random
from fractions import Fraction

import numpy as np

PAIRS_PER_BLOCK = 1 << 20  # edge pairs examined at once by pd_code


def rotation(seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    q, r = np.linalg.qr(rng.normal(size=(3, 3)))
    q = q * np.sign(np.diag(r))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def pd_code(polys: list[np.ndarray], rot: np.ndarray, with_direction: bool = False):
    """PD code of the projection of closed polygons along the rotated z axis (viewer at +z).

    Returns None when the projection is not generic enough (a crossing too close to a vertex,
    or two crossings at the same parameter), so that the caller tries another direction.
    """
    pts = [p @ rot.T for p in polys]
    segs = []  # (component, edge index, start xyz, end xyz)
    for c, p in enumerate(pts):
        q = np.roll(p, -1, axis=0)
        for i in range(len(p)):
            segs.append((c, i))
    starts = np.concatenate(pts)
    ends = np.concatenate([np.roll(p, -1, axis=0) for p in pts])
    comp = np.concatenate([np.full(len(p), c) for c, p in enumerate(pts)])
    local = np.concatenate([np.arange(len(p)) for p in pts])
    n = len(starts)
    a0, a1 = starts[:, :2], ends[:, :2]
    lengths = np.array([len(p) for p in pts])
    # The edge pairs are taken a block of rows of the pair triangle at a time, in its order: all at once,
    # two components of 3000 vertices held about 2 GB of pair arrays.
    hits = [(np.empty(0, np.intp), np.empty(0, np.intp), np.empty(0), np.empty(0))]
    rows_per_block = max(1, PAIRS_PER_BLOCK // max(n, 1))
    for first in range(0, max(n - 1, 0), rows_per_block):
        rows = np.arange(first, min(first + rows_per_block, n - 1))
        counts = n - 1 - rows
        i = np.repeat(rows, counts)
        j = i + 1 + np.arange(len(i)) - np.repeat(np.cumsum(counts) - counts, counts)
        adjacent = (comp[i] == comp[j]) & (
            (np.abs(local[i] - local[j]) == 1) | (np.abs(local[i] - local[j]) == lengths[comp[i]] - 1)
        )
        i, j = i[~adjacent], j[~adjacent]
        # bounding-box prefilter
        lo_i, hi_i = np.minimum(a0[i], a1[i]), np.maximum(a0[i], a1[i])
        lo_j, hi_j = np.minimum(a0[j], a1[j]), np.maximum(a0[j], a1[j])
        ov = np.all((lo_i <= hi_j) & (lo_j <= hi_i), axis=1)
        i, j = i[ov], j[ov]
        d1 = a1[i] - a0[i]
        d2 = a1[j] - a0[j]
        w = a0[j] - a0[i]
        den = d1[:, 0] * d2[:, 1] - d1[:, 1] * d2[:, 0]
        ok = np.abs(den) > 1e-15
        i, j, d1, d2, w, den = i[ok], j[ok], d1[ok], d2[ok], w[ok], den[ok]
        s = (w[:, 0] * d2[:, 1] - w[:, 1] * d2[:, 0]) / den
        t = (w[:, 0] * d1[:, 1] - w[:, 1] * d1[:, 0]) / den
        hit = (s >= 0) & (s < 1) & (t >= 0) & (t < 1)
        hits.append((i[hit], j[hit], s[hit], t[hit]))
    i, j, s, t = (np.concatenate(parts) for parts in zip(*hits))
    d1 = a1[i] - a0[i]
    d2 = a1[j] - a0[j]
    eps = 1e-9
    if np.any((s < eps) | (s > 1 - eps) | (t < eps) | (t > 1 - eps)):
        return None
    zi = starts[i, 2] + s * (ends[i, 2] - starts[i, 2])
    zj = starts[j, 2] + t * (ends[j, 2] - starts[j, 2])
    if np.any(np.abs(zi - zj) < 1e-12):
        return None
    # passages along each component: (component, position along it, crossing number, is_over)
    passages = []
    for k in range(len(i)):
        over_i = zi[k] > zj[k]
        passages.append((comp[i[k]], local[i[k]] + s[k], k, over_i))
        passages.append((comp[j[k]], local[j[k]] + t[k], k, not over_i))
    if not passages:
        return ([], []) if with_direction else []
    passages.sort()
    # arcs: arc label of the stretch that ends at passage number r is label[r]
    incoming = {}
    outgoing = {}
    label = 0
    comps_present = sorted({p[0] for p in passages})
    first_label = {}
    by_comp = {c: [p for p in passages if p[0] == c] for c in comps_present}
    labels = 1
    for c in comps_present:
        lst = by_comp[c]
        base = labels
        for r, (_, _, k, over) in enumerate(lst):
            lab_in = base + (r - 1) % len(lst) if r > 0 else base + len(lst) - 1
            lab_out = base + r
            incoming[(k, over)] = lab_in
            outgoing[(k, over)] = lab_out
        labels += len(lst)
    code = []
    outgoing_b = []
    for k in range(len(i)):
        over_i = zi[k] > zj[k]
        du = d2[k] if over_i else d1[k]
        do = d1[k] if over_i else d2[k]
        iu, ou = incoming[(k, False)], outgoing[(k, False)]
        io, oo = incoming[(k, True)], outgoing[(k, True)]
        # Seen from +z the four ends lie at -du, +du (under) and -do, +do (over). Where the over-strand
        # points counter-clockwise of the under-strand (du x do > 0, a negative crossing) the ends
        # counter-clockwise from the incoming under-strand are: incoming over, outgoing under,
        # outgoing over; else outgoing over comes second (a positive crossing).
        cross = du[0] * do[1] - du[1] * do[0]
        if cross > 0:
            code.append([iu, io, ou, oo])
        else:
            code.append([iu, oo, ou, io])
        outgoing_b.append(not cross > 0)
    # components whose projection meets no crossing are lost by a PD code
    if len(comps_present) != len(polys):
        return None
    if with_direction:
        return code, outgoing_b
    return code


def alexander_at(code: list[list[int]], outgoing_b: list[bool], t: int) -> int:
    """|det| of the reduced Alexander matrix at the integer t (the Alexander polynomial up to +-t^k).

    One Fox-derivative row per crossing of the Wirtinger presentation; the row's form depends on the
    crossing's handedness, read from whether the second PD entry is the outgoing over-strand.
    """
    # over-arcs: the arcs between consecutive under-passages; map each PD label to its over-arc
    n = len(code)
    if n == 0:
        return 1
    parent = {}

    def find(a):
        while parent.setdefault(a, a) != a:
            a = parent[a]
        return a

    for x in code:
        # the over strand labels x[1], x[3] belong to the same over-arc
        ra, rb = find(x[1]), find(x[3])
        if ra != rb:
            parent[ra] = rb
    arcs = sorted({find(l) for x in code for l in x})
    index = {a: r for r, a in enumerate(arcs)}
    mat = [[Fraction(0)] * len(arcs) for _ in range(n)]
    for r, x in enumerate(code):
        under_in, under_out, over = index[find(x[0])], index[find(x[2])], index[find(x[1])]
        mat[r][over] += 1 - t
        if outgoing_b[r]:
            mat[r][under_in] += t
            mat[r][under_out] += -1
        else:
            mat[r][under_in] += -1
            mat[r][under_out] += t
    m = [row[1:] for row in mat[1:]]
    return abs(int(_det(m)))


def _det(m):
    m = [row[:] for row in m]
    size = len(m)
    det = Fraction(1)
    for c in range(size):
        piv = next((r for r in range(c, size) if m[r][c] != 0), None)
        if piv is None:
            return Fraction(0)
        if piv != c:
            m[c], m[piv] = m[piv], m[c]
            det = -det
        det *= m[c][c]
        for r in range(c + 1, size):
            f = m[r][c] / m[c][c]
            if f:
                m[r] = [a - f * b for a, b in zip(m[r], m[c])]
    return det


def torus_alexander_at(p: int, q: int, t: int) -> Fraction:
    return Fraction((t ** (p * q) - 1) * (t - 1), (t**p - 1) * (t**q - 1))


def matches_up_to_unit(value: int, expected: Fraction, t: int) -> bool:
    """value == |expected| * t^k for some integer k."""
    e = abs(expected)
    if e == 0:
        return value == 0
    ratio = Fraction(value) / e
    for k in range(-40, 41):
        if ratio == Fraction(t) ** k:
            return True
    return False


def _isometric(ext, ref, tries: int = 6) -> bool:
    """Isometry of two cusped manifolds; the kernel may give up on a triangulation, so retriangulate."""
    import snappy

    for attempt in range(tries):
        try:
            return bool(ext.is_isometric_to(ref))
        except RuntimeError:
            ext = ext.copy()
            ext.randomize()
    return False


def identify(polys: list[np.ndarray], target: str, kind: str, seeds=range(1, 40)) -> dict:
    """Check that the polygons form the table knot or link `target`.

    kind: "unknot", "unlink", "hyperbolic" (exterior isometric to the table entry's exterior),
    or "torus:p,q" (Alexander polynomial of T(p,q) at t = 2 and 3 and no hyperbolic structure).
    Returns a record with "ok" and a sentence saying what was checked.
    """
    import snappy

    for seed in seeds:
        code = pd_code(polys, rotation(seed))
        if code is not None:
            break
    else:
        return {"ok": False, "check": "no generic projection found"}
    link = snappy.Link(code) if code else None
    crossings_raw = len(code)
    if link is not None:
        # the global simplification makes random moves; a fixed seed makes the report reproducible
        random.seed(20261214)
        link.simplify("global")
    crossings = len(link.crossings) if link is not None else 0
    comps = len(polys)
    if kind in ("unknot", "unlink"):
        ok = crossings == 0
        return {"ok": ok, "check": f"projection ({crossings_raw} crossings) simplifies to a diagram "
                f"without crossings: the {'unknot' if comps == 1 else f'{comps}-component unlink'}",
                "raw_crossings": crossings_raw}
    if link is None:
        return {"ok": False, "check": "projection has no crossings"}
    if kind == "hyperbolic":
        ext = link.exterior()
        ref = snappy.Manifold(target)
        iso = _isometric(ext, ref)
        try:
            volume = f"volume {float(ext.volume()):.6f}"
        except ValueError:  # the kernel found no hyperbolic structure on this triangulation
            volume = "no volume found"
        verdict = "isometric" if iso else "not shown isometric"
        return {"ok": iso,
                "check": f"PD code of a projection ({crossings_raw} crossings, {crossings} after "
                f"simplification); exterior {verdict} to the exterior of {target} ({volume})",
                "raw_crossings": crossings_raw}
    if kind.startswith("torus:"):
        p, q = (int(v) for v in kind[6:].split(","))
        raw, outgoing_b = pd_code(polys, rotation(seed), with_direction=True)
        ok = all(matches_up_to_unit(alexander_at(raw, outgoing_b, t), torus_alexander_at(p, q, t), t)
                 for t in (2, 3, 5))
        ext = link.exterior()
        stype = ext.solution_type()
        hyper = stype.startswith("all tetrahedra positively")
        ok = ok and not hyper
        return {"ok": ok, "check": f"PD code of a projection ({crossings_raw} crossings, {crossings} after "
                f"simplification); Alexander polynomial equals that of T({p},{q}) at t = 2, 3, 5 up to units, "
                f"and the exterior has no hyperbolic structure", "raw_crossings": crossings_raw}
    if kind.startswith("alexander:"):
        from .construct import braid_closure

        ref_word = [int(v) for v in kind[10:].split()]
        ref_polys = braid_closure(ref_word)
        for ref_seed in seeds:
            ref = pd_code(ref_polys, rotation(ref_seed), with_direction=True)
            if ref is not None:
                break
        raw, outgoing_b = pd_code(polys, rotation(seed), with_direction=True)
        ok = len(ref_polys) == len(polys)
        for t in (2, 3, 5):
            mine = alexander_at(raw, outgoing_b, t)
            theirs = alexander_at(ref[0], ref[1], t)
            ok = ok and matches_up_to_unit(mine, Fraction(theirs), t)
        ext = link.exterior()
        hyper = ext.solution_type().startswith("all tetrahedra positively")
        ok = ok and not hyper
        return {"ok": ok, "check": f"PD code of a projection ({crossings_raw} crossings, {crossings} after "
                f"simplification); Alexander polynomial equals that of the closure of the table's braid word "
                f"for {target} at t = 2, 3, 5 up to units, same component count, and the exterior has no "
                f"hyperbolic structure", "raw_crossings": crossings_raw}
    raise ValueError(kind)


def mirror_image(polys: list[np.ndarray], table_link, seeds=range(1, 40)) -> dict:
    """Which mirror image of the table diagram `table_link` the closed polygons are (see chirality.compare)."""
    import snappy

    from . import chirality

    for seed in seeds:
        code = pd_code(polys, rotation(seed))
        if code is not None:
            break
    else:
        return {"verdict": "undecided", "by": "no generic projection found", "jones": ""}
    if not code:
        return {"verdict": "amphichiral", "by": "a diagram without crossings", "jones": "1"}
    link = snappy.Link(code)
    random.seed(20261214)
    link.simplify("global")
    return chirality.compare(link, table_link)
