"""The verification report: one row per written curve, the tightness figures, and what was left out."""

from __future__ import annotations

import math
from pathlib import Path

from . import build, curves, thickness, tighten, verify

# Best-known L/D, only where the source is certain; other knots show "-".
TIGHTENING_SURVEY = ("T. Ashton, J. Cantarella, M. Piatek, E. Rawdon, Knot tightening by constrained gradient "
                     "descent, Experimental Mathematics 20 (2011) 57-90")
BEST_KNOWN = {
    "0_1": (math.pi, "pi: the round circle (total curvature 2 pi at curvature at most 2/D)"),
    "unlink": (2 * math.pi, "2 pi: two round circles"),
    "3_1": (16.372, f"16.372: {TIGHTENING_SURVEY}"),
    "4_1": (21.0, f"about 21.0: {TIGHTENING_SURVEY}"),
    "2^2_1": (4 * math.pi, "4 pi: two round circles, the minimum for the Hopf link (J. Cantarella, R. Kusner, "
                           "J. Sullivan, On the minimum ropelength of knots and links, Inventiones Mathematicae 150 "
                           "(2002) 257-286)"),
}
BEST_KNOWN["L2a1"] = BEST_KNOWN["2^2_1"]
MIN_DENSE_RATIO = 0.995  # the dense-polygon thickness must reach this fraction of the stated D

VERDICT_TEXT = {"table": "the table diagram's", "mirror": "the mirror of the table diagram",
                "amphichiral": "amphichiral", "undecided": "undecided"}


class Rows:
    """Report rows, with the facts that the summary at the end needs."""

    def __init__(self, rows: list[str]):
        self.rows = rows
        self.checked: dict[int, tuple[dict, dict]] = {}
        self.database: list[tuple[str, dict]] = []

    def facts(self, res: dict) -> tuple[dict, dict]:
        """Dense tube check and mirror image of a written curve, once per curve."""
        key = id(res)
        if key not in self.checked:
            dense = thickness.dense_check(res["curves"], res["D"])
            if "chirality" in res:
                chir = res["chirality"]
            elif len(res["curves"]) > 1:
                chir = {"verdict": "-", "by": "link: not checked"}
            elif res["name"] == "0_1":
                chir = {"verdict": "amphichiral", "by": "the unknot"}
            else:
                chir = verify.mirror_image(curves.sample(res["curves"]), curves.table_link(res["name"]))
            self.checked[key] = (dense, chir)
        return self.checked[key]

    def add(self, where: str, construction: str, res: dict) -> None:
        dense, chir = self.facts(res)
        ratio = res["L"] / res["D"]
        polygon = f"{res['polygon_ropelength']:.4f} ({res['polygon_vertices']} vertices)" \
            if "polygon_ropelength" in res else "-"
        best = BEST_KNOWN.get(res["name"])
        best_text = best[1] if best else "-"
        mirror = VERDICT_TEXT.get(chir["verdict"], chir["verdict"])
        if chir["verdict"] != "-":
            mirror += f" ({chir['by']})"
        else:
            mirror = chir["by"]
        self.rows.append(
            f"| {where} | {construction} | {res['name']} | {res['check']} | {res.get('harmonics', '-')} | "
            f"L = {res['L']:.6f}, D = {res['D']:.6f} | {ratio:.4f} | {polygon} | {best_text} | {mirror} | "
            f"{dense['polygon']:.5f} / {dense['smooth']:.5f} |")
        if where.startswith("ideal/") and "ideal_12_data" not in where:
            self.database.append((where, dict(res, dense=dense)))


def bounds_section(database: list[tuple[str, dict]]) -> list[str]:
    lines = ["## Tightness against the bounds", "",
             "Bound: 16.6 for the trefoil `3:1:1`, 21.6 for the figure-eight `4:1:1`, 13.0 for the Hopf link "
             "`2:2:1`, and 4.25 + 4.20 c for every other knot of up to nine crossings (c the crossing number), "
             f"an envelope of the published tight knots. Dense check: the thickness of a 4096-vertex polygon of "
             f"the written series, by the library's polygon tube analysis, must reach {MIN_DENSE_RATIO} of D.", ""]
    misses, dense_misses, met = [], [], 0
    seen = set()
    for where, res in database:
        name = res["name"]
        if name in seen:
            continue
        seen.add(name)
        if res["dense"]["polygon"] < MIN_DENSE_RATIO:
            dense_misses.append(f"- {where}: dense-polygon thickness {res['dense']['polygon']:.5f} D")
        bound = 13.0 if name in ("2^2_1",) else (build.rope_bound(name) if _is_knot(name) else None)
        if bound is None:
            continue
        ratio = res["L"] / res["D"]
        if ratio <= bound:
            met += 1
        else:
            if len(res["curves"]) > 1:
                reason = "not tightened: links keep the relaxed fit"
            else:
                last = res["rounds"][-1]
                if last["steps"] >= tighten.MAX_STEPS.get(last["vertices"], 600):
                    capped = "its step cap"
                else:
                    capped = "levelling off" if last["reason"] == "max_steps" else f"the tightener's '{last['reason']}'"
                reason = (f"the tightened polygon ended at L/D {res['polygon_ropelength']:.4f} ({last['vertices']} "
                          f"vertices, the last round stopped by {capped}); starts tried (braid rotation, polygon "
                          f"L/D, written L/D): {res['tried']}")
            misses.append(f"- {where} ({name}): L/D {ratio:.4f} above the bound {bound:.2f} by "
                          f"{ratio - bound:.4f} ({100 * (ratio / bound - 1):.2f} %); {reason}")
    lines.append(f"{met} curves meet their bound.")
    lines += ["", "Above the bound:", ""] + (misses or ["- none"])
    lines += ["", "Dense check below the required fraction:", ""] + (dense_misses or ["- none"])
    return lines


def _is_knot(name: str) -> bool:
    return "^" not in name and name not in ("0_1", "unlink") and not name.startswith("L")


def write(path: Path, rows: list[str], database: list[tuple[str, dict]], left_out: dict[str, str]) -> None:
    lines = ["# Verification report of the generated knot data", "",
             "Generated by `python -m tools.knotdata`; do not edit. Every curve was parsed back from the "
             "rounded numbers that were written and identified independently of its construction (PD code "
             "of a projection; see tools/knotdata/README.md). Identification is up to mirror image; the mirror "
             "image is a separate check (Jones polynomial of the projection's diagram against the table "
             "diagram's, computed here by the Kauffman bracket). Knots are tightened polygons fitted by series; "
             "closed forms and links are not tightened. L and D are measured on the written curves; the last "
             "column is the thickness of a dense polygon of the written curve as a fraction of D/2, by the "
             "library's polygon tube analysis and by its smooth-tube analyzer.", "",
             "| file / id | construction | table name | check that confirmed it | harmonics | length and tube "
             "diameter | L/D | L/D of the tightened polygon | best known L/D | mirror image | dense check "
             "(polygon / smooth) |",
             "|---|---|---|---|---|---|---|---|---|---|---|"] + rows + [""]
    lines += bounds_section(database)
    lines += ["", "## Left out", ""]
    if left_out:
        lines += [f"- {k}: {v}" for k, v in sorted(left_out.items())]
    else:
        lines.append("- nothing")
    tighten.write_bytes(path, ("\n".join(lines) + "\n").encode("utf-8"))
