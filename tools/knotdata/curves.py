"""Verified curves: construct, relax, fit a truncated Fourier series, and check the knot type.

Every curve handed out here has been parsed back from the exact text that will be written (the
rounded coefficients) and identified with `verify.identify`; nothing unverified leaves this module.
"""

from __future__ import annotations

from functools import lru_cache

import numpy as np

from . import construct, geometry, thickness, verify

FIT_SAMPLES = 2048  # points per component of the arc-length resampling that is Fourier-fitted
CHECK_SAMPLES = 3000  # points per component of the sampled series that is identified


def table_kind(name: str) -> str:
    """How a table entry is identified: torus knots and links by their Alexander polynomial."""
    torus = {"3_1": "torus:2,3", "5_1": "torus:2,5", "7_1": "torus:2,7", "9_1": "torus:2,9",
             "8_19": "torus:3,4", "10_124": "torus:3,5"}
    if name in ("0_1",):
        return "unknot"
    if name in torus:
        return torus[name]
    import snappy

    if not snappy.Manifold(name).solution_type().startswith("all tetrahedra positively"):
        # non-hyperbolic links (torus links): compared with the closure of the table's braid word
        return "alexander:" + " ".join(str(v) for v in braid_word(name, 0))
    return "hyperbolic"


def table_link(name: str):
    """The table's diagram of a knot or link (spherogram Link); 15-crossing knots come from the
    alternating table of exteriors, whose entries carry their diagram."""
    import snappy

    if name.startswith("15"):
        return snappy.Manifold(name).link()
    return snappy.Link(name)


@lru_cache(maxsize=None)
def braid_word(name: str, rotate: int = 0) -> tuple[int, ...]:
    word = list(table_link(name).braid_word())
    r = rotate % len(word)
    return tuple(word[r:] + word[:r])


# Other diagrams of a table entry: its diagram moved by OTHER_MOVES random Reidemeister moves (spherogram's
# backtrack) and simplified, one fixed seed per try. The moves follow the seed, but the global
# simplification does not always (it walks Python objects in an order of their own): callers keep the
# words they got (tools/knotdata/coordinates.py keeps them as a cache entry).
OTHER_TRIES, OTHER_MOVES = 40, 20


def other_braid_words(name: str, count: int) -> tuple[tuple[int, ...], ...]:
    """Up to `count` braid words of other diagrams of the table entry (see OTHER_TRIES), shortest first and
    of equal length in the order of their seeds: the distinct words that are not a rotation of the table
    diagram's own (those are conjugate braids, the starts the ladder tries first)."""
    import random

    own = braid_word(name)
    rotations = {tuple(own[r:] + own[:r]) for r in range(len(own))}
    table = table_link(name)
    found: list[tuple[int, ...]] = []
    for seed in range(OTHER_TRIES):
        random.seed(seed)  # the moves and the simplification are random: a fixed seed makes them reproducible
        diagram = table.copy()
        diagram.backtrack(OTHER_MOVES)
        diagram.simplify("global")
        word = tuple(diagram.braid_word())
        if word not in rotations and word not in found:
            found.append(word)
    return tuple(sorted(found, key=len)[:count])


@lru_cache(maxsize=None)
def relaxed_braid(name: str, rotate: int, steps: int) -> tuple[np.ndarray, ...]:
    return relaxed_word(braid_word(name, rotate), steps)


def relaxed_word(word: tuple[int, ...], steps: int) -> tuple[np.ndarray, ...]:
    """The closure of a braid word lifted to 3-D and relaxed `steps` steps by the self-repelling flow."""
    word = list(word)
    # a radius proportional to the word length keeps each half-twist about as long as it is wide
    polys = construct.braid_closure(word, points_per_letter=8, radius=max(3.0, 0.45 * len(word)))
    # about 16 vertices per crossing in all, shared by the components in proportion to their length
    total = min(700, max(160, 16 * len(word)))
    lengths = [geometry.polygon_length(p) for p in polys]
    polys = [geometry.resample_by_arclength(p, max(24, int(round(total * l / sum(lengths)))))
             for p, l in zip(polys, lengths)]
    return tuple(geometry.relax(polys, steps))


def fit_components(polys, harmonics: int, keep_offset: bool, taper: float = 12.0) -> list[tuple[np.ndarray, np.ndarray]]:
    out = []
    centre = np.concatenate(polys).mean(axis=0)
    for p in polys:
        pts = geometry.resample_by_arclength(p - centre, FIT_SAMPLES)
        rows, off = geometry.fourier_fit(pts, harmonics)
        # the polygon's corners put a tail into the spectrum; a Gaussian taper at a fraction of the
        # vertex count removes it, so the fitted curve is smooth at the scale of the edges
        if taper:
            cutoff = len(p) / taper
            rows = rows * np.exp(-((np.arange(1, harmonics + 1) / cutoff) ** 2))[:, None]
        out.append((rows, off if keep_offset else np.zeros(3)))
    return out


def fit_polygon(points: np.ndarray, harmonics: int, cutoff: float) -> list[tuple[np.ndarray, np.ndarray]]:
    """A tight polygon as a truncated series, tapered by exp(-(k/cutoff)^2).

    A tight curve's curvature jumps where contacts begin, so its truncated series rings; the taper
    trades that ringing for a slightly rounder curve, and the cutoff is chosen by measuring the tube.
    """
    pts = geometry.resample_by_arclength(points - points.mean(axis=0), FIT_SAMPLES)
    rows, _ = geometry.fourier_fit(pts, harmonics)
    rows = rows * np.exp(-((np.arange(1, harmonics + 1) / cutoff) ** 2))[:, None]
    return [(rows, np.zeros(3))]


def mirror(curves):
    """The mirror image in the plane z = 0."""
    flip = np.array([1.0, 1.0, 1.0, 1.0, -1.0, -1.0])
    return [(r * flip, off * np.array([1.0, 1.0, -1.0])) for r, off in curves]


def sample(curves, count: int = CHECK_SAMPLES) -> list[np.ndarray]:
    t = np.arange(count) * (geometry.TWO_PI / count)
    return [geometry.fourier_eval(r, t, off) for r, off in curves]


def check(curves, target: str, kind: str) -> dict:
    res = verify.identify(sample(curves), target, kind)
    return res


def measure(curves) -> dict:
    tube = thickness.tube_diameter(curves)
    lengths = [thickness.curve_length(r) for r, _ in curves]
    return {"D": tube["D"], "lengths": lengths, "L": float(sum(lengths)),
            "curvature_radius": tube["curvature_radius"], "dcsd": tube["dcsd"]}


def scaled(curves, factor: float):
    return [(r * factor, off * factor) for r, off in curves]
