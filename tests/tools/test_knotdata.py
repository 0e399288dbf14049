"""Cheap checks of the generated knot data under resources/ (the full regeneration is
`python -m tools.knotdata --check`, which needs the tools extra).

These checks use NumPy only: formats, ids, the structural facts of the Fourier files, and that every
curve is closed and a tube of the diameter its file states does not meet itself.
"""

from __future__ import annotations

import re
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
RES = ROOT / "resources"
FSERIES_DIR = RES / "knot_fseries"
IDEAL_DIR = RES / "ideal"
REPORT = ROOT / "tools" / "knotdata" / "verification_report.md"

FSERIES_KEYS = {
    "10_1", "10_1n", "12a_1202", "12a_1202z6", "15331", "1_1", "3_1", "3_1p", "3_1u", "4_1", "4_1d", "4_1p",
    "4_1z", "5_1", "5_1p", "5_1u", "5_2", "5_2d", "5_2r", "6_1", "6_2", "6_2d", "6_2p", "6_3d", "6_3z", "7_1",
    "7_1p", "7_2", "7_2d", "7_2r", "7_3", "7_3d", "7_4", "7_5", "7_5d", "7_6d", "7_6s", "7_7d", "8_1", "8_10s",
    "8_11", "8_11d", "8_12d", "8_12z", "8_13d", "8_13p", "8_14d", "8_14r", "8_15", "8_15d", "8_15p", "8_16",
    "8_17", "8_18", "8_18z", "8_19t", "8_19u", "8_1d", "8_2", "8_20r", "8_21d", "8_21p", "8_21r", "8_2d", "8_3",
    "8_3d", "8_3z", "8_4", "8_4d", "8_5", "8_6", "8_6p", "8_7d", "8_7s", "8_8d", "8_9d", "9_2", "9_2n",
}
# ids of the particle dictionary's knots and links that the database scheme names
DICTIONARY_IDS = ["0:1:1", "0:1:2", "2:2:1", "3:1:1", "4:1:1", "5:1:1", "5:1:2", "6:1:1", "6:1:2", "6:1:3",
                  "7:1:1", "7:1:2", "8:1:1", "8:1:2", "8:1:9", "8:1:12", "8:1:17", "8:1:19", "8:1:21",
                  "9:1:1", "9:1:2", "4:2:1", "5:2:1", "6:2:1", "6:3:1", "6:3:2", "6:3:3", "8:2:1"]
DATABASE_FILES = ["ideal.txt", "ideal_short.txt", "ideal_11a.txt", "ideal_11n.txt", "idealLinks.txt",
                  "idealLinks_10a.txt", "idealLinks_10n.txt", "ideal_favorites.txt"]
COORDINATE_NAMES = ["12a1", "12a10", "12a100", "12a1000", "12a1024", "12a1040", "12a1288", "12a457", "12a880",
                    "12a999", "12n1", "12n73", "12n89", "12n9", "12n888"]
PLAIN_DECIMAL = {"12a457", "12a880", "12n73"}

TWO_PI = 2.0 * np.pi


# --- readers (as the library reads these texts) -------------------------------------------------

def fseries_blocks(text: str) -> list[tuple[str, np.ndarray]]:
    blocks, header, rows = [], "", []

    def close():
        nonlocal header, rows
        if rows:
            blocks.append((header, np.array(rows)))
            header, rows = "", []

    for line in text.split("\n"):
        line = line.rstrip(" \t\r\n")
        if not line:
            close()
        elif line[0] == "%":
            close()
            header = line[1:].lstrip(" \t")
        else:
            parts = line.split()
            try:
                rows.append([float(v) for v in parts[:6]]) if len(parts) >= 6 else None
            except ValueError:
                pass
    close()
    return blocks


COEFF = re.compile(r'<Coeff\s+I="\s*([0-9]+)"\s+A="([^"]+)"\s+B="([^"]+)"\s*/?>', re.IGNORECASE)


def components(body: str) -> list[tuple[np.ndarray, np.ndarray]]:
    parts = re.findall(r"<Component\b[^>]*>([\s\S]*?)</Component>", body, re.IGNORECASE)
    if not parts and "<STRING" in body:
        parts = re.split(r"<STRING[^>]*>", body)[1:]
    if not parts:
        parts = [body]
    out = []
    for part in parts:
        table = {int(m[0]): (np.array(m[1].replace(",", " ").split(), float),
                             np.array(m[2].replace(",", " ").split(), float)) for m in COEFF.findall(part)}
        n = max(k for k in table if k >= 1)
        rows = np.zeros((n, 6))
        offset = np.zeros(3)
        for k, (a, b) in table.items():
            if k == 0:
                offset = a + b
            else:
                rows[k - 1, 0::2], rows[k - 1, 1::2] = a, b
        out.append((rows, offset))
    return out


def blocks_of(text: str, tag: str) -> list[tuple[dict, str]]:
    out = []
    for m in re.finditer(rf"<{tag}\b([^>]*)>([\s\S]*?)</{tag}>", text):
        attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
        out.append((attrs, m.group(2)))
    return out


# --- an independent thickness estimate ----------------------------------------------------------

def evaluate(rows: np.ndarray, offset, t: np.ndarray, derivative: int = 0) -> np.ndarray:
    k = np.arange(1, len(rows) + 1)
    ang = np.outer(t, k)
    c, s = np.cos(ang), np.sin(ang)
    for _ in range(derivative):
        c, s = -s * k, c * k
    pts = c @ rows[:, 0::2] + s @ rows[:, 1::2]
    return pts + offset if derivative == 0 else pts


def close_pairs(points: np.ndarray, radius: float) -> tuple[np.ndarray, np.ndarray]:
    """All index pairs i < j of points closer than `radius` (cells of that size, 27 neighbours each)."""
    cells = np.floor(points / radius).astype(np.int64)
    cells -= cells.min(axis=0)
    span = cells.max() + 3

    def key(c):
        return (c[:, 0] * span + c[:, 1]) * span + c[:, 2]

    order = np.argsort(key(cells), kind="stable")
    sorted_keys = key(cells)[order]
    found_i, found_j = [], []
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dz in (-1, 0, 1):
                wanted = key(cells + np.array([dx, dy, dz]))
                lo = np.searchsorted(sorted_keys, wanted, "left")
                counts = np.searchsorted(sorted_keys, wanted, "right") - lo
                i = np.repeat(np.arange(len(points)), counts)
                first = np.repeat(np.cumsum(counts) - counts, counts)
                j = order[np.repeat(lo, counts) + np.arange(counts.sum()) - first]
                keep = i < j
                i, j = i[keep], j[keep]
                near = np.linalg.norm(points[i] - points[j], axis=1) < radius
                found_i.append(i[near])
                found_j.append(j[near])
    return np.concatenate(found_i), np.concatenate(found_j)


def check_tube(curves, diameter: float, tol: float = 1e-3) -> None:
    """Assert that a tube of the given diameter around the curves does not meet itself.

    Two necessary conditions of thickness D/2: every radius of curvature is at least D/2, and any
    two points whose arc-length separation along one curve is at least pi*D/2, or that lie on
    different curves, are at least D apart. Points are sampled at most D/4 apart, which can hide an
    overlap of a few percent of D but never a crossing; `tol` covers the six written decimals.
    """
    total = length(curves)
    points, arcs, comp, wholes = [], [], [], []
    for index, (rows, off) in enumerate(curves):
        n = max(1024, int(4 * total / diameter))
        t = np.arange(n) * (TWO_PI / n)
        d1, d2 = evaluate(rows, off, t, 1), evaluate(rows, off, t, 2)
        speed = np.linalg.norm(d1, axis=1)
        kappa = np.linalg.norm(np.cross(d1, d2), axis=1) / speed**3
        assert 1.0 / kappa.max() >= 0.5 * diameter * (1 - tol)
        points.append(evaluate(rows, off, t))
        arcs.append(np.concatenate([[0.0], np.cumsum(speed[:-1])]) * (TWO_PI / n))
        comp.append(np.full(n, index))
        wholes.append(np.full(n, speed.sum() * TWO_PI / n))
    pts, arc, comp, whole = (np.concatenate(v) for v in (points, arcs, comp, wholes))
    i, j = close_pairs(pts, diameter * (1 - tol))
    same = comp[i] == comp[j]
    sep = np.abs(arc[i] - arc[j])
    sep = np.minimum(sep, whole[i] - sep)
    bad = ~same | (sep >= 0.5 * np.pi * diameter)
    assert not bad.any(), f"{bad.sum()} sample pairs closer than the stated diameter"


def length(curves, samples: int = 4096) -> float:
    t = np.arange(samples) * (TWO_PI / samples)
    return float(sum(np.linalg.norm(evaluate(r, o, t, 1), axis=1).sum() * TWO_PI / samples for r, o in curves))


# --- Fourier-series files -----------------------------------------------------------------------

def fseries_files() -> dict[str, str]:
    return {p.name[len("knot."):-len(".fseries")]: p.read_bytes().decode("utf-8")
            for p in sorted(FSERIES_DIR.glob("knot.*.fseries"))}


def test_fseries_ids_are_table_keys_and_listed_in_the_report():
    files = fseries_files()
    report = REPORT.read_text(encoding="utf-8")
    assert set(files) <= FSERIES_KEYS
    assert {"1_1", "3_1", "4_1", "5_1", "7_1", "8_19t"} <= set(files)
    for key in FSERIES_KEYS:
        # every key is either produced and verified, or listed as left out with a reason
        assert f"knot.{key}.fseries |" in report or f"knot.{key}.fseries:" in report, key
        assert (key in files) == (f"knot.{key}.fseries |" in report), key


@pytest.mark.parametrize("key", sorted(fseries_files()))
def test_fseries_text_is_one_block_of_six_column_rows(key):
    text = fseries_files()[key]
    assert "\r" not in text and "\t" not in text and "\0" not in text
    blocks = fseries_blocks(text)
    assert len(blocks) == 1
    header, rows = blocks[0]
    data_lines = [ln for ln in text.split("\n") if ln and not ln.lstrip().startswith("%")]
    assert len(data_lines) == len(rows)
    assert all(len(ln.split()) == 6 for ln in data_lines)
    # comment lines stand before the rows, except one closing comment line
    first_row = text.split("\n").index(data_lines[0])
    tail = text.split("\n")[first_row + len(rows):]
    assert all(ln == "" or ln.startswith("%") for ln in tail) and len([ln for ln in tail if ln]) <= 1


def test_fseries_structural_facts():
    files = fseries_files()
    header, rows = fseries_blocks(files["1_1"])[0]
    np.testing.assert_array_equal(rows, [[1.0, 0.0, 0.0, 1.0, 0.0, 0.0]])
    assert "    1.0       0.0     0.0     1.0     0.0     0.0" in files["1_1"].split("\n")
    header, rows = fseries_blocks(files["3_1"])[0]
    assert header == "Knot 3_1 (trefoil knot)" and len(rows) == 5
    np.testing.assert_array_equal(rows[:2], [[0, 0.224483, 0.224483, 0, 0, 0], [0.99573, 0, 0, 0.99573, 0, 0]])
    endings = [t.endswith("\n") for t in files.values()]
    assert any(endings) and not all(endings)
    assert any(ln.startswith(" %") for t in files.values() for ln in t.split("\n"))
    closing = [k for k, t in files.items() if t.rstrip("\n").split("\n")[-1].startswith("%")]
    assert closing
    non_ascii = [k for k, t in files.items() if any(ord(c) > 127 for c in t)]
    assert non_ascii and all("\u03a3" in files[k] for k in non_ascii)


@pytest.mark.parametrize("pair", [("10_1", "10_1n"), ("9_2", "9_2n")], ids=["10_1", "9_2"])
def test_fseries_shifted_pairs(pair):
    files = fseries_files()
    if pair[0] not in files or pair[1] not in files:
        missing = next(key for key in pair if key not in files)
        assert f"knot.{missing}.fseries: moving the rows" in REPORT.read_text(encoding="utf-8")
        pytest.skip(f"pair not produced; {REPORT.relative_to(ROOT)} lists why under \"Left out\"")
    _, moved = fseries_blocks(files[pair[0]])[0]
    _, base = fseries_blocks(files[pair[1]])[0]
    np.testing.assert_array_equal(moved[0], np.zeros(6))
    np.testing.assert_array_equal(moved[1 : len(base) + 1], base)


@pytest.mark.parametrize("key", sorted(fseries_files()))
def test_fseries_curve_has_the_stated_tube_diameter(key):
    text = fseries_files()[key]
    rows = fseries_blocks(text)[0][1]
    stated = re.search(r"tube diameter D = ([0-9.]+)", text)
    assert stated, "every Fourier file states its measured tube diameter"
    check_tube([(rows, np.zeros(3))], float(stated.group(1)))


# --- ideal database -----------------------------------------------------------------------------

def database(name: str) -> str:
    return (IDEAL_DIR / name).read_bytes().decode("ascii")


@pytest.mark.parametrize("name", DATABASE_FILES)
def test_database_frame(name):
    text = database(name)
    assert text.startswith("<DATA Title=\"") and "not tightened" in text.split("\n")[0]
    assert text.rstrip("\n").endswith("</DATA>")
    assert "\r" not in text


def test_database_ids_and_sizes():
    main = database("ideal.txt")
    assert len(main.encode()) > 400_000
    ids = [a["Id"] for a, _ in blocks_of(main, "AB")]
    assert len(ids) == len(set(ids))
    for ident in DICTIONARY_IDS:
        assert ident in ids, ident
    short = [a["Id"] for a, _ in blocks_of(database("ideal_short.txt"), "AB")]
    only_elsewhere = [i for i in short if i not in ids]
    assert only_elsewhere, "one <AB> block must exist only outside ideal.txt"
    assert blocks_of(database("ideal_11a.txt"), "HT") and blocks_of(database("ideal_11n.txt"), "HT")
    for links in ("idealLinks.txt", "idealLinks_10a.txt", "idealLinks_10n.txt"):
        for attrs, body in blocks_of(database(links), "TL"):
            assert "L" not in attrs and body.count("<STRING") == body.count("</STRING>") >= 2
            assert 'I="  0"' in body
    for attrs, body in blocks_of(database("ideal_11n.txt"), "HT"):
        assert body.count("<STRING") == 1 and "</STRING>" not in body


def all_blocks():
    for name in DATABASE_FILES:
        text = database(name)
        for tag in ("AB", "HT", "TL"):
            for attrs, body in blocks_of(text, tag):
                yield pytest.param(attrs, body, id=f"{name}:{attrs['Id']}")


@pytest.mark.parametrize("attrs,body", list(all_blocks()))
def test_database_block_curve_has_tube_diameter_one(attrs, body):
    curves = components(body)
    # D is measured after the coefficients are rounded to six decimals; at 64 harmonics the
    # curvature weighs harmonic k by k^2, so the rounding moves D by up to a few 1e-5
    assert float(attrs["D"]) == pytest.approx(1.0, abs=1e-4)
    if len(curves) > 1:
        assert all('I="  0"' in part for part in re.split(r"<(?:Component|STRING)\b", body)[1:])
    if len(curves) > 1 and "n" in attrs:
        assert int(attrs["n"]) == len(curves)
    check_tube(curves, float(attrs["D"]))
    if "L" in attrs:
        # the length is measured on the written coefficients; 1e-5 covers the six written decimals
        assert length(curves) == pytest.approx(float(attrs["L"]), rel=1e-5)


# --- coordinate files and knot XML files ---------------------------------------------------------

@pytest.mark.parametrize("name", COORDINATE_NAMES)
def test_coordinate_file(name):
    path = IDEAL_DIR / "ideal_12_data" / f"{name}.txt"
    if not path.exists():
        assert f"ideal/ideal_12_data/{name}.txt:" in REPORT.read_text(encoding="utf-8"), "missing and not reported"
        pytest.skip("left out; the report gives the reason")
    text = path.read_bytes().decode("ascii")
    lines = text.split("\n")
    assert lines[-1] == "" and 96 <= len(lines) - 1 <= 480  # levelled: never coarser than the road's count
    if name in PLAIN_DECIMAL:
        pattern = re.compile(r"^-?\d+\.?\d* -?\d+\.?\d* -?\d+\.?\d*$")
        assert all(len(re.sub(r"[^0-9]", "", v).lstrip("0")) <= 16 for ln in lines[:-1] for v in ln.split())
    else:
        pattern = re.compile(r"^( -?\d\.\d{6}e[+-]\d{2}){3}$")
    assert all(pattern.match(ln) for ln in lines[:-1])
    pts = np.array([[float(v) for v in ln.split()] for ln in lines[:-1]])
    assert np.linalg.norm(pts[0] - pts[-1]) > 0  # the closing edge is implied, not repeated
    # polygon without self-intersection: non-adjacent edges keep a clear distance
    edges = np.roll(pts, -1, axis=0) - pts
    n = len(pts)
    closest = np.inf
    for i in range(n):
        for j in range(i + 2, n):
            if i == 0 and j == n - 1:
                continue
            s = np.linspace(0, 1, 9)
            a = pts[i] + s[:, None] * edges[i]
            b = pts[j] + s[:, None] * edges[j]
            closest = min(closest, np.linalg.norm(a[:, None] - b[None], axis=2).min())
    # a tight polygon's edges are shorter than D: two edges one apart are then closer than 0.2 D
    assert closest > 0.2 * min(1.0, float(np.linalg.norm(edges, axis=1).mean()))


def test_knot_xml_files():
    folders = sorted(p.name for p in (RES / "knotplot").iterdir())
    assert {"knot_0.1", "knot_3.1", "torus_2.3", "torus_2.5"} <= set(folders)
    number = r"(?:-| )\d+\.\d{9}"
    row = re.compile(rf'^    <Coeff I="[ \d]{{3}}" A="{number},{number},{number}" B="{number},{number},{number}" />$')
    for folder in folders:
        text = (RES / "knotplot" / folder / f"{folder}_ab.xml").read_bytes().decode("ascii")
        lines = text.split("\n")
        assert lines[0].startswith("<DATA Title=") and lines[-3:] == ["  </AB>", "</DATA>", ""]
        head = re.match(r'^  <AB Id="([^"]+)" Conway="" L="(\d+\.\d{12})" D="(\d\.\d{6})">$', lines[1])
        assert head, folder
        assert float(head.group(3)) == pytest.approx(1.0, abs=1e-4)  # as for the database blocks
        expected_id = {"torus_2.3": "3:1:1"}.get(folder)
        if expected_id is None:
            kind, _, rest = folder.partition("_")
            expected_id = f"{rest.split('.')[0]}:{rest.split('.')[1]}:1" if kind == "knot" else folder
        assert head.group(1) == expected_id
        assert len(lines) == 2 + 64 + 3 and all(row.match(ln) for ln in lines[2:66])
        check_tube(components("\n".join(lines[2:66])), float(head.group(3)))


# --- handedness ---------------------------------------------------------------------------------
# The mirror image of every curve is checked here against what the generator does not share: the
# Gauss integral of the written numbers (summed with NumPy, gauss_reference) and the crossing signs
# of the table's own diagrams (spherogram). A knot whose table diagram has crossings of one sign only
# (a positive or negative diagram: 3_1, 5_1, 5_2, K12n100, ...) has a writhe of that sign, in every
# tight embedding here, where it is the table's mirror image, and of the other sign in the mirror.

COORDINATE_REPORT = ROOT / "tools" / "knotdata" / "coordinate_report.md"


def report_rows() -> list[dict]:
    """The knot rows of both reports: where the curve is, its table name, the stated mirror image and
    whether it was made from the table's braid word (the closed forms keep their own construction)."""
    rows = []
    for line in REPORT.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        if len(cells) == 11 and cells[0].startswith(("knot_fseries/", "ideal/", "knotplot/")) \
                and not cells[9].startswith("link"):
            rows.append({"where": cells[0], "name": cells[2], "mirror": cells[9],
                         "braid": cells[1].startswith("closure of the braid word")})
    mirror = None  # the coordinate report's mirror column, found by its header (a column may follow it)
    for line in COORDINATE_REPORT.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        if line.startswith("| file |"):
            mirror = cells.index("mirror image")
        if line.startswith("| 12") and cells[0].endswith(".txt"):
            rows.append({"where": "ideal/ideal_12_data/" + cells[0], "name": "K" + cells[0][: -len(".txt")],
                         "mirror": cells[mirror], "braid": True})
    return rows


def written_polygon(where: str) -> np.ndarray:
    """The curve a report row speaks of, read from resources/ and sampled at 600 points (a coordinate
    file as written)."""
    t = np.arange(600) * (TWO_PI / 600)
    path, _, ident = where.partition(" ")
    text = (RES / path).read_bytes().decode("utf-8")
    if path.endswith(".txt") and "ideal_12_data" in path:
        return np.array([[float(v) for v in ln.split()] for ln in text.splitlines()])
    if path.endswith(".fseries"):
        rows = max((rows for _, rows in fseries_blocks(text)), key=len)
        return evaluate(rows, np.zeros(3), t)
    ident = ident.split(" ")[0] or None
    body = next(body for tag in ("AB", "HT") for attrs, body in blocks_of(text, tag)
                if ident is None or attrs["Id"] == ident)
    (rows, offset), = components(body)
    return evaluate(rows, offset, t)


def one_sign(name: str, snappy) -> int:
    """+1 or -1 where every crossing of the table's diagram has that sign, else 0."""
    diagram = snappy.Manifold(name).link() if name.startswith("15") else snappy.Link(name)
    signs = {c.sign for c in diagram.crossings}
    return signs.pop() if len(signs) == 1 else 0


def test_every_chiral_curve_is_the_table_diagrams_mirror_image_as_its_row_states():
    from gauss_reference import polygon_writhe

    snappy = pytest.importorskip("snappy")
    stated_sign = {"the table diagram's": 1, "the mirror of the table diagram": -1}
    wrong, measured = [], 0
    for row in report_rows():
        stated = next((s for text, s in stated_sign.items() if row["mirror"].startswith(text)), None)
        if row["mirror"].startswith(("amphichiral", "undecided")):
            continue
        assert stated is not None, row
        # the closed forms are what their formulas are; every other curve is the table's mirror image
        if row["braid"] and stated != 1:
            wrong.append((row["where"], row["mirror"]))
        sign = one_sign(row["name"], snappy)
        if sign:
            measured += 1
            writhe = polygon_writhe(written_polygon(row["where"]))
            if not (abs(writhe) > 1.0 and np.sign(writhe) == sign * stated):
                wrong.append((row["where"], f"writhe {writhe:+.2f} where the table diagram's crossings are {sign:+d} "
                                            f"and the row says {row['mirror']}"))
    assert measured > 40 and not wrong


def test_a_knot_is_reported_amphichiral_exactly_where_the_tables_say_so():
    """Every row is decided; a row says amphichiral for a knot amphichiral in the tables (its exterior's
    symmetry group), and where the Jones polynomial was symmetric (the rows decided by the exteriors)
    the other way round too: an asymmetric Jones polynomial proves a knot chiral."""
    snappy = pytest.importorskip("snappy")
    rows = [row for row in report_rows() if row["name"] != "0_1"]
    assert not [row for row in rows if row["mirror"].startswith("undecided")]
    symmetric = {row["name"]: row["mirror"].startswith("amphichiral") for row in rows
                 if "symmetric" in row["mirror"] or "isometr" in row["mirror"]}
    assert sum(symmetric.values()) > 50 and sum(not v for v in symmetric.values()) > 10
    assert {n: said for n, said in symmetric.items()
            if said != snappy.Manifold(n).symmetry_group().is_amphicheiral()} == {}
