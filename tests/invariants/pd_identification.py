"""Reading the library's PD rows as a knot, for tests (spherogram and snappy are test extras).

The rows (under_in, over_in, under_out, over_out) do not record a crossing's handedness, so they are not the
counter-clockwise PD convention of knot tables and cannot be handed to spherogram as PD codes. The passage order
they encode is enough for a Dowker-Thistlethwaite code: passage p (1 .. 2M along the curve) is the one leaving on
arc p, and each row names its under passage (under_out) and its over passage (over_out).
"""

from __future__ import annotations

import re


def crossing_passages(pd):
    """Per crossing, (under passage, over passage)."""
    return [(row[2], row[3]) for row in pd]


def drop_nugatory(crossings):
    """Remove crossings whose two passages no other crossing separates, until none is left; renumber 1 .. 2M."""
    crossings = list(crossings)
    while True:
        kept = []
        for index, (a, b) in enumerate(crossings):
            low, high = min(a, b), max(a, b)
            separated = any(
                (low < c < high) != (low < d < high) for other, (c, d) in enumerate(crossings) if other != index
            )
            if separated:
                kept.append((a, b))
        if len(kept) == len(crossings):
            break
        crossings = kept
    order = sorted(p for pair in crossings for p in pair)
    rank = {p: i + 1 for i, p in enumerate(order)}
    return [(rank[a], rank[b]) for a, b in crossings]


def dt_code(pd):
    """DT code of the reduced diagram: each odd passage paired with its crossing's even passage, negative where
    the even passage is the over-strand."""
    pairs = {}
    for under, over in drop_nugatory(crossing_passages(pd)):
        odd, even = (under, over) if under % 2 else (over, under)
        pairs[odd] = -even if even == over else even
    return [pairs[odd] for odd in sorted(pairs)]


def link_from_pd(pd):
    import snappy  # noqa: F401 - gives spherogram's links their exterior()
    import spherogram

    return spherogram.Link(f"DT: [{tuple(dt_code(pd))}]")


TORUS_EXPONENTS = {"3_1": {2, 3}, "5_1": {2, 5}, "7_1": {2, 7}, "8_19": {3, 4}, "9_1": {2, 9}}


def table_name(knot_id):
    """'4_1z' -> '4_1': the table knot a compiled-in id stands for."""
    return re.match(r"\d+_\d+", knot_id).group(0)


def cyclic_runs(word):
    """Maximal runs of one letter in a cyclic word."""
    start = next((i for i in range(len(word)) if word[i] != word[i - 1]), 0)
    rotated = word[start:] + word[:start]
    return [m.group(0) for m in re.finditer(r"(.)\1*", rotated)]


def is_torus_knot_exterior(exterior, exponents):
    """Whether the exterior's fundamental group is <a, b | a^p b^q> with {p, q} = exponents: the exterior of the
    torus knot T(p, q), up to mirror image."""
    group = exterior.fundamental_group()
    if len(group.generators()) != 2 or len(group.relators()) != 1:
        return False
    # a^p b^q up to cyclic rotation and inversion (capital letters).
    runs = cyclic_runs(group.relators()[0])
    return len(runs) == 2 and {len(run) for run in runs} == set(exponents)


def identifies_as(pd, knot_id):
    """Whether the rows' knot is the table knot of knot_id, up to mirror image."""
    name = table_name(knot_id)
    exterior = link_from_pd(pd).exterior()
    if name in TORUS_EXPONENTS:
        return is_torus_knot_exterior(exterior, TORUS_EXPONENTS[name])
    return any(str(m).split("(")[0] == name for m in exterior.identify())
