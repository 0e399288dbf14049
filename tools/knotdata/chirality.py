"""Which mirror image a knot diagram is: the Jones polynomial, computed here from a PD code.

The Kauffman bracket is summed over all states of the diagram (the simplified diagrams have at most
fifteen crossings), normalised by the writhe, and compared with that of the table's own diagram:
equal means the same mirror image, equal after A -> 1/A means the mirror. Where the Jones
polynomial cannot tell a knot from its mirror (it is symmetric) it decides nothing, and a
hyperbolic knot is decided by the orientations of the isometries between the two exteriors: only
orientation-preserving ones mean the same mirror image, only reversing ones the mirror, both an
amphichiral knot.

A PD code here is a list of crossings (a, b, c, d): the four strand labels counter-clockwise from
the incoming under-strand, as spherogram writes them.
"""

from __future__ import annotations

from collections import defaultdict

Poly = dict[int, int]  # Laurent polynomial in A: exponent -> coefficient

MAX_BRACKET_CROSSINGS = 20  # 2^20 states; the diagrams met here stay far below


def _mul(p: Poly, q: Poly) -> Poly:
    out: Poly = defaultdict(int)
    for e1, c1 in p.items():
        for e2, c2 in q.items():
            out[e1 + e2] += c1 * c2
    return {e: c for e, c in out.items() if c}


def kauffman_bracket(pd: list[tuple[int, int, int, int]]) -> Poly:
    """<D> with <O> = 1 (the empty diagram is one loop): sum over states of A^(a-b) d^(loops-1), d = -A^2 - A^-2.

    At crossing (a, b, c, d) the A-smoothing joins a with b and c with d, the B-smoothing a with d
    and b with c.
    """
    n = len(pd)
    if n > MAX_BRACKET_CROSSINGS:
        raise ValueError(f"{n} crossings: too many for the state sum")
    if n == 0:
        return {0: 1}
    labels = sorted({s for x in pd for s in x})
    index = {s: i for i, s in enumerate(labels)}
    loops_by_count: dict[tuple[int, int], int] = defaultdict(int)  # (a - b, loops) -> number of states
    for state in range(1 << n):
        parent = list(range(len(labels)))

        def find(v):
            while parent[v] != v:
                parent[v] = parent[parent[v]]
                v = parent[v]
            return v

        def join(u, v):
            ru, rv = find(index[u]), find(index[v])
            if ru != rv:
                parent[ru] = rv

        a_count = 0
        for k, (a, b, c, d) in enumerate(pd):
            if state >> k & 1:
                join(a, d)
                join(b, c)
            else:
                a_count += 1
                join(a, b)
                join(c, d)
        loops = sum(1 for v in range(len(labels)) if find(v) == v)
        loops_by_count[(2 * a_count - n, loops)] += 1
    delta = {2: -1, -2: -1}
    total: Poly = defaultdict(int)
    for (exponent, loops), count in loops_by_count.items():
        term = {exponent: count}
        for _ in range(loops - 1):
            term = _mul(term, delta)
        for e, c in term.items():
            total[e] += c
    return {e: c for e, c in total.items() if c}


def normalised_bracket(pd, writhe: int) -> Poly:
    """(-A^3)^(-w) <D>: an invariant of the oriented knot; the Jones polynomial at t = A^-4."""
    sign = -1 if writhe % 2 else 1
    return {e - 3 * writhe: sign * c for e, c in kauffman_bracket(pd).items()}


def mirrored(p: Poly) -> Poly:
    return {-e: c for e, c in p.items()}


def jones_text(p: Poly) -> str:
    """The Jones polynomial in t = A^-4, e.g. "-t^-4 + t^-3 + t^-1" (exponents of t may be quarter-integers
    for links; for knots they are integers)."""
    terms = []
    for e in sorted(p, reverse=True):
        c = p[e]
        power = -e / 4
        power_text = str(int(power)) if power == int(power) else f"{power:g}"
        body = "" if power == 0 else ("t" if power == 1 else f"t^{power_text}")
        coeff = str(abs(c)) if (abs(c) != 1 or not body) else ""
        sign = "-" if c < 0 else "+"
        terms.append((sign, coeff + body))
    if not terms:
        return "0"
    out = ("-" if terms[0][0] == "-" else "") + terms[0][1]
    for sign, body in terms[1:]:
        out += f" {sign} {body}"
    return out


def diagram_invariant(link) -> Poly:
    """The normalised bracket of a spherogram Link."""
    return normalised_bracket([tuple(x) for x in link.PD_code()], sum(c.sign for c in link.crossings))


def compare(link, table_link) -> dict:
    """Chirality of `link` against the table diagram `table_link` (both spherogram Links of one knot).

    Returns {"verdict": "table" | "mirror" | "amphichiral" | "undecided", "by": how, "jones": text}.
    """
    mine, theirs = diagram_invariant(link), diagram_invariant(table_link)
    jones = jones_text(mine)
    if theirs != mirrored(theirs):
        if mine == theirs:
            return {"verdict": "table", "by": "Jones polynomial", "jones": jones}
        if mine == mirrored(theirs):
            return {"verdict": "mirror", "by": "Jones polynomial", "jones": jones}
        return {"verdict": "undecided", "by": "Jones polynomial of neither image", "jones": jones}
    # a symmetric Jones polynomial decides nothing: ask the exteriors (hyperbolic knots only)
    try:
        dets = isometry_orientations(link.exterior(), table_link.exterior())
    except RuntimeError:
        dets = None
    if dets is None:
        return {"verdict": "undecided", "by": "Jones polynomial symmetric, isometry search failed", "jones": jones}
    if dets == {1, -1}:
        return {"verdict": "amphichiral", "by": "Jones polynomial symmetric; exterior isometries of both orientations",
                "jones": jones}
    if dets == {1}:
        return {"verdict": "table", "by": "orientation-preserving isometry of the exteriors (Jones symmetric)",
                "jones": jones}
    if dets == {-1}:
        return {"verdict": "mirror", "by": "orientation-reversing isometry of the exteriors (Jones symmetric)",
                "jones": jones}
    return {"verdict": "undecided", "by": "no isometry of the exteriors found", "jones": jones}


def geometric(manifold) -> bool:
    """Whether the triangulation's solution is geometric: every tetrahedron positively oriented."""
    return manifold.solution_type().startswith("all tetrahedra positively")


def isometry_orientations(ext, ref, tries: int = 8) -> set[int] | None:
    """The orientations (+1 preserving, -1 reversing) of the isometries from `ext` to `ref`, read from
    the determinant of each isometry's map of the first cusp; None when no pair of triangulations tried
    carries hyperbolic structures the kernel can compare.

    Only geometric solutions of both exteriors make the isometry search complete; on another the
    search can miss the isometries of one orientation. So a triangulation of either whose solution is
    not geometric is randomised and tried again, as is the curve's exterior after a failed search; a
    geometric exterior of the curve is kept while only the table entry's is being retried."""
    for _ in range(tries):
        ext_geometric, ref_geometric = geometric(ext), geometric(ref)
        if ext_geometric and ref_geometric:
            try:
                return {int(round(m[0, 0] * m[1, 1] - m[0, 1] * m[1, 0]))
                        for m in (iso.cusp_maps()[0] for iso in ext.is_isometric_to(ref, return_isometries=True))}
            except RuntimeError:
                pass
        if ref_geometric or not ext_geometric:
            ext = ext.copy()
            ext.randomize()
        if not ref_geometric:
            ref = ref.copy()
            ref.randomize()
    return None
