"""The Fourier-series knot files, resources/knot_fseries/knot.<id>.fseries."""

from __future__ import annotations

import numpy as np

from . import build, construct, curves, formats
from .build import NOT_TIGHT

# id -> (table name, construction, rows wanted, decimals)
#   construction: ("torus", p, q) | ("figure8",) | ("braid", rotation, relax steps) | special
FSERIES = {
    "1_1": ("0_1", ("circle",), 1, 1),
    "3_1": ("3_1", ("given",), 5, 6),
    "3_1u": ("3_1", ("torus", 2, 3), 5, 6),
    "3_1p": ("3_1", ("braid", 0, 600), 10, 3),
    "4_1": ("4_1", ("figure8",), 5, 6),
    "4_1d": ("4_1", ("braid", 0, 900), 11, 6),
    "4_1p": ("4_1", ("braid", 1, 600), 11, 6),
    "4_1z": ("4_1", ("braid", 0, 600), 10, 6),
    "5_1": ("5_1", ("torus", 2, 5), 7, 6),
    "5_1u": ("5_1", ("torus", 5, 2), 7, 6),
    "5_1p": ("5_1", ("braid", 0, 600), 10, 3),
    "5_2": ("5_2", ("braid", 0, 600), 10, 6),
    "5_2d": ("5_2", ("braid", 0, 900), 11, 6),
    "5_2r": ("5_2", ("braid", 1, 600), 11, 6),
    "6_1": ("6_1", ("braid", 0, 600), 10, 6),
    "6_2": ("6_2", ("braid", 0, 600), 10, 6),
    "6_2d": ("6_2", ("braid", 0, 900), 11, 6),
    "6_2p": ("6_2", ("braid", 1, 600), 11, 6),
    "6_3d": ("6_3", ("braid", 0, 900), 11, 6),
    "6_3z": ("6_3", ("braid", 0, 600), 10, 6),
    "7_1": ("7_1", ("torus", 2, 7), 9, 6),
    "7_1p": ("7_1", ("braid", 0, 600), 20, 3),
    "7_2": ("7_2", ("braid", 0, 600), 10, 6),
    "7_2d": ("7_2", ("braid", 0, 900), 11, 6),
    "7_2r": ("7_2", ("braid", 1, 600), 11, 6),
    "7_3": ("7_3", ("braid", 0, 600), 10, 6),
    "7_3d": ("7_3", ("braid", 0, 900), 21, 6),
    "7_4": ("7_4", ("braid", 0, 600), 11, 6),
    "7_5": ("7_5", ("braid", 0, 600), 10, 6),
    "7_5d": ("7_5", ("braid", 0, 900), 21, 6),
    "7_6d": ("7_6", ("braid", 0, 900), 21, 6),
    "7_6s": ("7_6", ("braid", 1, 600), 10, 6),
    "7_7d": ("7_7", ("braid", 0, 900), 11, 6),
    "8_1": ("8_1", ("braid", 0, 600), 10, 6),
    "8_1d": ("8_1", ("braid", 0, 900), 21, 6),
    "8_2": ("8_2", ("braid", 0, 600), 10, 6),
    "8_2d": ("8_2", ("braid", 0, 900), 21, 6),
    "8_3": ("8_3", ("braid", 0, 600), 10, 6),
    "8_3d": ("8_3", ("braid", 0, 900), 21, 6),
    "8_3z": ("8_3", ("braid", 1, 600), 10, 6),
    "8_4": ("8_4", ("braid", 0, 600), 11, 6),
    "8_4d": ("8_4", ("braid", 0, 900), 21, 6),
    "8_5": ("8_5", ("braid", 0, 600), 50, 6),
    "8_6": ("8_6", ("braid", 0, 600), 10, 6),
    "8_6p": ("8_6", ("braid", 1, 600), 21, 6),
    "8_7d": ("8_7", ("braid", 0, 900), 21, 6),
    "8_7s": ("8_7", ("braid", 1, 600), 10, 6),
    "8_8d": ("8_8", ("braid", 0, 900), 21, 6),
    "8_9d": ("8_9", ("braid", 0, 900), 21, 6),
    "8_10s": ("8_10", ("braid", 1, 600), 10, 6),
    "8_11": ("8_11", ("braid", 0, 600), 10, 6),
    "8_11d": ("8_11", ("braid", 0, 900), 21, 6),
    "8_12d": ("8_12", ("braid", 0, 900), 21, 6),
    "8_12z": ("8_12", ("braid", 1, 600), 10, 6),
    "8_13d": ("8_13", ("braid", 0, 900), 21, 6),
    "8_13p": ("8_13", ("braid", 1, 600), 11, 6),
    "8_14d": ("8_14", ("braid", 0, 900), 21, 6),
    "8_14r": ("8_14", ("braid", 1, 600), 21, 6),
    "8_15": ("8_15", ("braid", 0, 600), 11, 6),
    "8_15d": ("8_15", ("braid", 0, 900), 11, 6),
    "8_15p": ("8_15", ("braid", 1, 600), 21, 6),
    "8_16": ("8_16", ("braid", 0, 600), 11, 6),
    "8_17": ("8_17", ("braid", 0, 600), 50, 6),
    "8_18": ("8_18", ("braid", 0, 600), 11, 6),
    "8_18z": ("8_18", ("braid", 1, 600), 20, 6),
    "8_19t": ("8_19", ("torus", 3, 4), 7, 6),
    "8_19u": ("8_19", ("torus", 4, 3), 7, 6),
    "8_20r": ("8_20", ("braid", 1, 600), 21, 6),
    "8_21d": ("8_21", ("braid", 0, 900), 11, 6),
    "8_21p": ("8_21", ("braid", 1, 600), 11, 6),
    "8_21r": ("8_21", ("braid", 2, 600), 11, 6),
    "9_2n": ("9_2", ("braid", 0, 600), 50, 6),
    "9_2": ("9_2", ("shifted", "9_2n"), 100, 6),
    "10_1n": ("10_1", ("braid", 0, 600), 50, 6),
    "10_1": ("10_1", ("shifted", "10_1n"), 100, 6),
    "12a_1202": ("K12a1202", ("braid", 0, 600), 21, 6),
    "12a_1202z6": ("K12a1202", ("braid", 1, 600), 20, 6),
    "15331": ("15a331", ("braid", 0, 600), 21, 6),
}

TRAILING_COMMENT = {"7_3d", "7_4", "7_7d", "8_12d", "8_13d", "8_20r"}
# files whose last line ends with a line feed; the others end right after their last character
ENDS_WITH_LF = {k for i, k in enumerate(sorted(FSERIES)) if i % 5 in (0, 2)}

GIVEN_3_1 = np.array([[0.0, 0.224483, 0.224483, 0.0, 0.0, 0.0],
                      [0.99573, 0.0, 0.0, 0.99573, 0.0, 0.0]])


def jobs() -> list[tuple]:
    out = []
    for key, (name, cons, rows, dec) in sorted(FSERIES.items()):
        if cons[0] == "braid":
            out.append((key, name, curves.table_kind(name), cons[1], cons[2], rows, dec))
    return out


def trefoil_from_given_rows() -> np.ndarray:
    """The two given rows (a (2,-1) epicycle in the x-y plane) completed by z = h sin(3t + phase).

    The third harmonic of z lifts the three crossings of the planar curve alternately; phase and
    height are the first of a fixed scan that the identification accepts.
    """
    for phase_steps in range(12):
        phase = phase_steps * np.pi / 6
        rows = np.zeros((5, 6))
        rows[:2] = GIVEN_3_1
        rows[2, 4] = round(0.5 * np.cos(phase), 6)
        rows[2, 5] = round(0.5 * np.sin(phase), 6)
        res = curves.check([(rows, np.zeros(3))], "3_1", "torus:2,3")
        if res["ok"]:
            return rows
    raise RuntimeError("no phase lifts the given rows to a trefoil")


def closed_forms() -> dict[str, dict]:
    out = {}
    circle = np.array([[1.0, 0.0, 0.0, 1.0, 0.0, 0.0]])
    out["1_1"] = build.closed_form("1_1", "0_1", "unknot", circle,
                                   "the unit circle x = cos s, y = sin s, z = 0 (exact)")
    out["3_1"] = build.closed_form("3_1", "3_1", "torus:2,3", trefoil_from_given_rows(),
                                   "the planar (2,-1) epicycle of rows 1-2 lifted by z = h sin(3s + phase) "
                                   "in row 3; rows 4 and 5 are zero")
    for key, (name, cons, rows, dec) in FSERIES.items():
        if cons[0] == "torus":
            p, q = cons[1], cons[2]
            r = construct.torus_rows(p, q)
            out[key] = build.closed_form(key, name, f"torus:{min(p, q)},{max(p, q)}", r,
                                         f"torus knot T({p},{q}) on the torus R = 2, r = 1: x = (2 + cos {q}s) cos {p}s, "
                                         f"y = (2 + cos {q}s) sin {p}s, z = sin {q}s, expanded exactly into harmonics")
        elif cons[0] == "figure8":
            out[key] = build.closed_form(key, name, "hyperbolic", construct.figure_eight_rows(),
                                         "x = (2 + cos 2s) cos 3s, y = (2 + cos 2s) sin 3s, z = sin 4s, "
                                         "expanded exactly into harmonics 1, 3, 4 and 5")
    return out


def shifted(key: str, base: dict) -> dict:
    """Rows 0, C_1, ..., C_K of a verified curve C: every harmonic moved one up. Checked as its own curve."""
    name = FSERIES[key][0]
    rows = np.vstack([np.zeros((1, 6)), base["curves"][0][0]])
    c = [(rows, np.zeros(3))]
    res = curves.check(c, name, curves.table_kind(name))
    facts = curves.measure(c) if res["ok"] else {}
    return {"tag": key, "name": name, "ok": res["ok"], "curves": c, "harmonics": len(rows),
            "check": res["check"], **facts,
            "reason": "" if res["ok"] else f"moving the rows of {base['tag']} one harmonic up does not give {name}: {res['check']}"}


def text(key: str, result: dict) -> str:
    name, cons, _, dec = FSERIES[key]
    rows = result["curves"][0][0]
    lines = []
    pretty = name.replace("K12a1202", "12a_1202")
    if key in ("10_1", "9_2"):
        lines.append(f" % Knot {name}: the rows of knot.{name}n.fseries moved one harmonic up, the first row zero")
        lines.append(f" % Verified as written (row j = harmonic j): {result['check']}")
        lines.append(f" % L = {result['L']:.6f}, tube diameter D = {result['D']:.6f} (measured); {NOT_TIGHT}")
        lines.append("% lines:  a_x(j) b_x(j)  a_y(j)  b_y(j)  a_z(j)  b_z(j)")
        lines.append("% x(t)=\u03a3_j a_x(j)cos(j t)+b_x(j)sin(j t), etc.")
        lines.append(f"% Data: rows of this project's {name}n curve, each one harmonic higher; no constant term.")
    else:
        lines.append(f" % Knot {pretty}: {construction_text(key, result)}")
        lines.append(f" % Verified: {result['check']}")
        lines.append(f" % L = {result['L']:.6f}, tube diameter D = {result['D']:.6f} (measured on the written rows); "
                     f"{tightness_text(result)}")
        if key in ("10_1n", "9_2n"):
            lines.append(" % x(s)=\u03a3_j a_x(j)cos(j s)+b_x(j)sin(j s), etc.")
        if key == "3_1":
            lines.append("% Knot 3_1 (trefoil knot)")
        else:
            lines.append(formats.FSERIES_COLUMNS)
            if key != "1_1":
                lines.append(formats.FSERIES_MEANING)
    if key == "1_1":
        body = ["    1.0       0.0     0.0     1.0     0.0     0.0"]
    else:
        body = formats.fseries_rows(rows, dec, 11 if dec == 6 else 8)
    lines.extend(body)
    if key in TRAILING_COMMENT:
        lines.append(f"% rows above checked as {pretty}: see the Verified line")
        return "\n".join(lines)
    return "\n".join(lines) + ("\n" if key in ENDS_WITH_LF else "")


def tightness_text(result: dict) -> str:
    if "polygon_ropelength" in result:
        return f"L/D = {result['L'] / result['D']:.4f}, from a polygon tightened to L/D = {result['polygon_ropelength']:.4f}"
    return NOT_TIGHT


def construction_text(key: str, result: dict) -> str:
    name, cons, _, _ = FSERIES[key]
    if "polygon_ropelength" in result:
        return build.tight_text(result)
    if cons[0] == "braid":
        word = " ".join(str(v) for v in result["word"])
        return (f"closure of the braid word [{word}] (from the knot table's diagram) lifted to 3-D, relaxed by "
                f"{result['steps']} steps of a self-repelling flow that never lets strands pass, fitted with "
                f"{result['harmonics']} harmonics{taper_text(result)}; scaled to tube diameter 1")
    return result["construction"]


def taper_text(result: dict) -> str:
    if not result.get("taper"):
        return ""
    return f" tapered by exp(-(k/k0)^2), k0 = (vertices of the relaxed component)/{result['taper']:g}"
