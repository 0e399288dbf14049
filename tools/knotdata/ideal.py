"""The ideal-database files, the twelve-crossing coordinate files and the knot XML files."""

from __future__ import annotations

import numpy as np

from . import curves, formats

DB_HARMONICS = 64
# Rolfsen knots of the main database, in table order; ids c:1:i
KNOTS = ["0_1", "3_1", "4_1", "5_1", "5_2"] + [f"6_{i}" for i in range(1, 4)] + [f"7_{i}" for i in range(1, 8)] \
    + [f"8_{i}" for i in range(1, 22)] + [f"9_{i}" for i in range(1, 50)]
# links of the particle dictionary, Rolfsen names; ids c:n:i
LINKS = ["2^2_1", "4^2_1", "5^2_1", "6^2_1", "6^3_1", "6^3_2", "6^3_3", "8^2_1"]
SHORT = ["0:1:1", "0:1:2", "2:2:1", "3:1:1", "4:1:1", "5:1:1"]
ONLY_ELSEWHERE = "K11a1"  # served as an <AB> block by ideal_short.txt only
FAVORITE_ONLY = {"11:1:1": "K11a1", "11:1:2": "K11a3"}  # database ids held by ideal_favorites.txt alone
HT_11A = ["K11a1", "K11a2", "K11a3", "K11a4", "K11a5", "K11a6"]
HT_11N = ["K11n1", "K11n2", "K11n3", "K11n4"]
TL_LINKS = ["L2a1", "L4a1", "L5a1", "L6a4", "L6n1", "L7a1"]
TL_10A = ["L10a1", "L10a2", "L10a3"]
TL_10N = ["L10n1", "L10n2", "L10n3"]
PLAIN_DECIMAL = {"12a457", "12a880", "12n73"}
XML_FILES = {"knot_0.1": ("0_1", "0:1:1"), "knot_3.1": ("3_1", "3:1:1"), "knot_4.1": ("4_1", "4:1:1"),
             "knot_5.1": ("5_1", "5:1:1"), "knot_5.2": ("5_2", "5:2:1"), "torus_2.3": ("3_1", "3:1:1"),
             "torus_2.5": ("5_1", "torus_2.5"), "torus_2.7": ("7_1", "torus_2.7")}


def db_id(name: str) -> str:
    if name == "0_1":
        return "0:1:1"
    if "^" in name:
        c, rest = name.split("^")
        n, i = rest.split("_")
        return f"{c}:{n}:{i}"
    c, i = name.split("_")
    return f"{c}:1:{i}"


HOPF = {"2^2_1", "L2a1"}  # written as the closed form of the tight Hopf link


def tight_jobs() -> list[tuple]:
    """Knots: tightened (build.run_tight_job)."""
    jobs = [(f"db:{name}", name, curves.table_kind(name), 0, 600, DB_HARMONICS, 6) for name in KNOTS[1:]]
    jobs += [(f"ht:{name}", name, "hyperbolic", 0, 600, DB_HARMONICS, 6) for name in HT_11A + HT_11N]
    return jobs


def fit_jobs() -> list[tuple]:
    """Links: the tightener holds one closed polygon, so links keep the relaxed fit (build.run_fit_job)."""
    jobs = []
    for name in LINKS:
        if name not in HOPF:
            jobs.append((f"db:{name}", name, curves.table_kind(name), 0, 600, DB_HARMONICS, 6, True, True))
    for name in TL_LINKS + TL_10A + TL_10N:
        if name not in HOPF:
            jobs.append((f"tl:{name}", name, curves.table_kind(name), 0, 600, DB_HARMONICS, 6, True, True))
    return jobs


def unknot_block() -> dict:
    """The round circle of tube diameter 1: radius 1/2 (its thickness is its radius of curvature)."""
    rows = np.array([[0.5, 0.0, 0.0, 0.5, 0.0, 0.0]])
    return {"curves": [(rows, np.zeros(3))], "L": float(np.pi), "D": 1.0, "lengths": [float(np.pi)],
            "check": "exact circle; a diagram without crossings", "ok": True, "name": "0_1"}


def unlink_block() -> dict:
    """Two round circles of radius 1/2 in one plane, centres 3/2 apart on each side of the origin."""
    rows = np.array([[0.5, 0.0, 0.0, 0.5, 0.0, 0.0]])
    comps = [(rows, np.array([-1.5, 0.0, 0.0])), (rows, np.array([1.5, 0.0, 0.0]))]
    res = curves.check(comps, "0_1", "unlink")
    m = curves.measure(comps)
    return {"curves": comps, "L": m["L"], "D": m["D"], "lengths": m["lengths"], "check": res["check"],
            "ok": res["ok"], "name": "unlink"}


def hopf_block(name: str) -> dict:
    """Two round circles of radius 1, each through the other's centre in perpendicular planes: every
    point of one lies at distance 1 from the other, and the radius of curvature is 1, so D = 1 and
    L = 4 pi exactly; this is the tight Hopf link."""
    rows = np.array([[1.0, 0.0, 0.0, 1.0, 0.0, 0.0]])
    comps = [(rows, np.zeros(3)), (np.array([[1.0, 0.0, 0.0, 0.0, 0.0, 1.0]]), np.array([1.0, 0.0, 0.0]))]
    res = curves.check(comps, name, curves.table_kind(name))
    return {"curves": comps, "L": float(4.0 * np.pi), "D": 1.0, "lengths": [float(2.0 * np.pi)] * 2,
            "check": res["check"], "ok": res["ok"], "name": name, "reason": "" if res["ok"] else res["check"],
            "construction": "closed form: two round circles of radius 1 in perpendicular planes, each through "
                            "the other's centre (the tight Hopf link, D = 1 and L = 4 pi exactly)"}


def data_line(title: str) -> str:
    return (f'<DATA Title="{title} ({curves_note()})" Author="Tolvane tools/knotdata generator" '
            f'Date="2026-12-14">')


def curves_note() -> str:
    # knots: polygons tightened by the library's tightener, then fitted; the fitted series themselves
    # are not tightened further, and links other than the Hopf link are relaxed only
    return ("knots tightened as polygons, fitted by tapered series scaled to tube diameter 1; series and links "
            "not tightened")


def block(tag: str, ident: str, result: dict, indent: str = "", with_l: bool = True, sections: str = "") -> str:
    comps = result["curves"]
    attrs = f'Id="{ident}" Conway=""'
    if with_l:
        attrs += f' L="{result["L"]:.6f}"'
    attrs += f' D="{result["D"]:.6f}"'
    if len(comps) > 1 and tag == "AB":
        attrs += f' n="{len(comps)}"'
    lines = [f"{indent}<{tag} {attrs}>"]
    if len(comps) == 1 and sections != "STRING-open":
        lines += formats.component_rows(comps[0][0], comps[0][1], False, indent=indent)
    elif sections == "STRING-open":
        lines.append(f'{indent}<STRING I="1" L="{result["lengths"][0]:.6f}">')
        lines += formats.component_rows(comps[0][0], comps[0][1], False, indent=indent)
    else:
        sec = "STRING" if sections == "STRING" else "Component"
        for k, (rows, off) in enumerate(comps, start=1):
            lines.append(f'{indent}<{sec} I="{k}" L="{result["lengths"][k - 1]:.6f}">')
            lines += formats.component_rows(rows, off, True, indent=indent)
            lines.append(f"{indent}</{sec}>")
    lines.append(f"{indent}</{tag}>")
    return "\n".join(lines)


def xml_text(folder: str, ident: str, result: dict) -> str:
    rows = result["curves"][0][0]
    full = np.zeros((64, 6))
    full[: min(64, len(rows))] = rows[:64]
    out = [f'<DATA Title="Tolvane knot curve {folder} ({curves_note()})" '
           f'Author="Tolvane tools/knotdata generator" Date="2026-12-14">',
           f'  <AB Id="{ident}" Conway="" L="{result["L"]:.12f}" D="{result["D"]:.6f}">']
    out += formats.component_rows(full, np.zeros(3), False, decimals=9, indent="    ")
    out += ["  </AB>", "</DATA>"]
    return "\n".join(out) + "\n"


def coordinate_text(name: str, pts: np.ndarray) -> str:
    if name in PLAIN_DECIMAL:
        return "".join(" ".join(formats.plain_decimal(v) for v in p) + "\n" for p in pts)
    return "".join("".join(f" {v:.6e}" for v in p) + "\n" for p in pts)
