#!/usr/bin/env python3
"""Writes a small placeholder set of ideal-store resource files from closed forms.

Until the project's generated knot data lands, the compiled-in ideal store is
built from these files. Every curve is a closed-form curve whose Fourier series
is finite and exact:

- the unit circle (unknot);
- torus knots T(p, q) = ((R + r cos qt) cos pt, (R + r cos qt) sin pt, r sin qt),
  R = 2, r = 1, which expand into harmonics p, q - p, p + q (x, y) and q (z);
- the figure-eight knot ((2 + cos 2t) cos 3t, (2 + cos 2t) sin 3t, sin 4t);
- the Hopf link and the (2, 4) torus link as two closed curves each.

The curves are smooth but not tightened, so they are not ideal knots: `L` is the
measured length of the curve (the integral of its speed), `D` = 1 is a nominal scale and not
a measured tube diameter. The <DATA> line of every database file says so.
Usage: make_placeholder_data.py <resource folder>
"""

from __future__ import annotations

import math
import sys
from decimal import Decimal
from math import gcd
from pathlib import Path

AUTHOR = "tools/ideal_store/make_placeholder_data.py"
DATA_LINE = (
    '<DATA Title="Tolvane placeholder set: closed-form curves, not tightened; L measured, D nominal"'
    f' Author="{AUTHOR}" Date="generated">'
)

# A curve as its harmonics: {k: (A, B)} with A, B the cosine and sine vectors.
Series = dict[int, tuple[list[float], list[float]]]


def _add(series: Series, k: int, axis: int, cos_coeff: float, sin_coeff: float) -> None:
    a, b = series.setdefault(k, ([0.0] * 3, [0.0] * 3))
    a[axis] += cos_coeff
    b[axis] += sin_coeff


def torus_series(p: int, q: int, phase: float = 0.0, R: float = 2.0, r: float = 1.0) -> Series:
    """T(p, q) with the meridian angle q t + phase, by product-to-sum."""
    s: Series = {}
    c, sn = math.cos(phase), math.sin(phase)
    _add(s, p, 0, R, 0.0)
    _add(s, p, 1, 0.0, R)
    # r cos(qt + phase) cos(pt) and r cos(qt + phase) sin(pt), expanded.
    for k, sign in ((q + p, 1.0), (q - p, -1.0)):
        if k > 0:
            _add(s, k, 0, r / 2 * c, -r / 2 * sn)
            _add(s, k, 1, sign * r / 2 * sn, sign * r / 2 * c)
        else:  # k <= 0: fold the negative frequency onto |k|
            _add(s, -k, 0, r / 2 * c, r / 2 * sn)
            _add(s, -k, 1, -sign * r / 2 * sn, sign * r / 2 * c)
    _add(s, q, 2, r * sn, r * c)
    return s


def circle_series() -> Series:
    return {1: ([1.0, 0.0, 0.0], [0.0, 1.0, 0.0])}


def figure_eight_series() -> Series:
    s: Series = {}
    _add(s, 3, 0, 2.0, 0.0)
    _add(s, 5, 0, 0.5, 0.0)
    _add(s, 1, 0, 0.5, 0.0)
    _add(s, 3, 1, 0.0, 2.0)
    _add(s, 5, 1, 0.0, 0.5)
    _add(s, 1, 1, 0.0, 0.5)
    _add(s, 4, 2, 0.0, 1.0)
    return s


def evaluate(series: Series, t: float, offset=(0.0, 0.0, 0.0)) -> list[float]:
    point = list(offset)
    for k, (a, b) in series.items():
        ck, sk = math.cos(k * t), math.sin(k * t)
        for axis in range(3):
            point[axis] += a[axis] * ck + b[axis] * sk
    return point


def speed(series: Series, t: float) -> float:
    velocity = [0.0, 0.0, 0.0]
    for k, (a, b) in series.items():
        ck, sk = math.cos(k * t), math.sin(k * t)
        for axis in range(3):
            velocity[axis] += k * (b[axis] * ck - a[axis] * sk)
    return math.hypot(*velocity)


def measured_length(series: Series, nodes: int = 4096) -> float:
    """Integral of |r'(t)| over one period by the trapezoid rule, which converges
    geometrically for periodic analytic integrands: 4096 nodes are exact to
    rounding for the harmonics used here."""
    return 2 * math.pi / nodes * sum(speed(series, 2 * math.pi * i / nodes) for i in range(nodes))


def _clean(x: float) -> float:
    # Product-to-sum leaves rounding residue where a coefficient is exactly zero;
    # drop it so no "-0.000000" is written.
    return 0.0 if abs(x) < 1e-12 else x


def _vec(v: list[float], fmt: str) -> str:
    return ",".join(fmt % _clean(x) for x in v)


def coeff_rows(series: Series, indent: str, fmt: str = "% f", first: int = 1, last: int | None = None) -> list[str]:
    """Rows for every harmonic from `first` to `last`, zero where the curve has no term."""
    last = max(series) if last is None else last
    zero = [0.0] * 3
    return [
        f'{indent}<Coeff I="{k:3d}" A="{_vec(series.get(k, (zero, zero))[0], fmt)}"'
        f' B="{_vec(series.get(k, (zero, zero))[1], fmt)}" />'
        for k in range(first, last + 1)
    ]


def ab_block(block_id: str, conway: str, series: Series) -> list[str]:
    length = measured_length(series)
    return [f'<AB Id="{block_id}" Conway="{conway}" L="{length:f}" D="1.000000">', *coeff_rows(series, ""), "</AB>"]


def sectioned_block(tag: str, block_id: str, conway: str, section: str, parts: list[tuple[Series, list[float]]]) -> list[str]:
    """A multi-component block; each part is a series and its harmonic-0 offset."""
    n_attr = f' n="{len(parts)}"' if tag == "AB" else ""
    lines = [f'<{tag} Id="{block_id}" Conway="{conway}" D="1.000000"{n_attr}>']
    for index, (series, offset) in enumerate(parts, start=1):
        with_offset = dict(series)
        with_offset[0] = (list(offset), [0.0, 0.0, 0.0])
        lines.append(f'<{section} I="{index}" L="{measured_length(series):f}">')
        lines += coeff_rows(with_offset, "", first=0)
        lines.append(f"</{section}>")
    lines.append(f"</{tag}>")
    return lines


# Torus knots of the knot table keep their table ids; the others are named by type.
TABLE_TORUS_IDS = {(2, 3): ("3:1:1", "3"), (2, 5): ("5:1:1", "5"), (2, 7): ("7:1:1", "7"),
                   (2, 9): ("9:1:1", "9"), (3, 4): ("8:1:19", ""), (3, 5): ("10:1:124", "")}


def database_text(blocks: list[list[str]], final_newline: bool) -> str:
    lines = [DATA_LINE] + [line for block in blocks for line in block] + ["</DATA>"]
    return "\n".join(lines) + ("\n" if final_newline else "")


def ideal_txt() -> str:
    blocks = [ab_block("0:1:1", "", circle_series()), ab_block("4:1:1", "2 2", figure_eight_series())]
    for p in range(2, 9):
        for q in range(p + 1, 49):
            if gcd(p, q) != 1:
                continue
            block_id, conway = TABLE_TORUS_IDS.get((p, q), (f"torus_{p}.{q}", ""))
            blocks.append(ab_block(block_id, conway, torus_series(p, q)))
    return database_text(blocks, final_newline=False)


def hopf_parts() -> list[tuple[Series, list[float]]]:
    # Unit circle in the xy-plane and unit circle in the xz-plane through its centre.
    return [(circle_series(), [0.0, 0.0, 0.0]), ({1: ([1.0, 0.0, 0.0], [0.0, 0.0, 1.0])}, [1.0, 0.0, 0.0])]


def ideal_short_txt() -> str:
    blocks = [
        ab_block("0:1:1", "", circle_series()),
        ab_block("3:1:1", "3", torus_series(2, 3)),
        # The Hopf link exists only in this file, not in ideal.txt.
        sectioned_block("AB", "2:2:1", "2", "Component", hopf_parts()),
    ]
    return database_text(blocks, final_newline=False)


def ideal_favorites_txt() -> str:
    # T(2, 11) under the database id of an 11-crossing knot: in no searched file.
    return database_text([ab_block("11:1:1", "11", torus_series(2, 11))], final_newline=False)


def ideal_11a_txt() -> str:
    return database_text([ab_block("K11a367", "11", torus_series(2, 11))], final_newline=False).replace(
        "<AB ", "<HT ").replace("</AB>", "</HT>")


def ideal_links_txt() -> str:
    # T(2, 4): two (1, 2) curves on the torus, meridian phases 0 and pi.
    parts = [(torus_series(1, 2, phase), [0.0, 0.0, 0.0]) for phase in (0.0, math.pi)]
    return database_text([sectioned_block("TL", "L4a1", "4", "STRING", parts)], final_newline=True)


def plain_decimal(x: float) -> str:
    """At most 16 significant digits, never an exponent."""
    return format(Decimal("%.16g" % _clean(x)), "f")


def coordinate_text(series: Series, vertices: int, notation: str) -> str:
    lines = []
    for i in range(vertices):
        point = evaluate(series, 2 * math.pi * i / vertices)
        if notation == "e":
            lines.append("".join(" %e" % _clean(x) for x in point))
        else:
            lines.append(" ".join(plain_decimal(x) for x in point))
    return "\n".join(lines) + "\n"


def knot_xml(block_id: str, series: Series) -> str:
    lines = [
        '<DATA Title="Tolvane placeholder knot import: closed-form curve, not tightened; L measured, D nominal"'
        f' Author="{AUTHOR}" Date="generated">',
        f'  <AB Id="{block_id}" Conway="" L="{measured_length(series):.12f}" D="1.000000">',
        *coeff_rows(series, "    ", fmt="% .9f", first=1, last=64),
        "  </AB>",
        "</DATA>",
    ]
    return "\n".join(lines) + "\n"


def write_all(resource_dir: Path) -> None:
    files = {
        "ideal/ideal.txt": ideal_txt(),
        "ideal/ideal_short.txt": ideal_short_txt(),
        "ideal/idealLinks.txt": ideal_links_txt(),
        "ideal/ideal_favorites.txt": ideal_favorites_txt(),
        "ideal/ideal_11a.txt": ideal_11a_txt(),
        "ideal/ideal_12_data/torus_2.13.txt": coordinate_text(torus_series(2, 13), 120, "e"),
        "ideal/ideal_12_data/torus_3.7.txt": coordinate_text(torus_series(3, 7), 96, "plain"),
        "ideal/ideal_12_data/torus_4.9.txt": coordinate_text(torus_series(4, 9), 160, "e"),
        "knotplot/torus_2.3/torus_2.3_ab.xml": knot_xml("3:1:1", torus_series(2, 3)),
        # Its Id is in no database file: the block lookups must never find it.
        "knotplot/torus_2.5/torus_2.5_ab.xml": knot_xml("torus_2.5", torus_series(2, 5)),
    }
    for key, text in files.items():
        path = resource_dir / key
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("ascii"))


if __name__ == "__main__":
    write_all(Path(sys.argv[1]))
