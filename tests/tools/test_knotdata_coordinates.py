"""The twelve-crossing coordinate files and the resumable batch that makes them (tools/knotdata/coordinates.py).

The checks of the committed files need NumPy (and the built module for the library's tube analysis);
the identification sample and the batch itself need snappy, as the generator does.
"""

from __future__ import annotations

import json
import re
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
FOLDER = ROOT / "resources" / "ideal" / "ideal_12_data"
REPORT = ROOT / "tools" / "knotdata" / "coordinate_report.md"
MAIN_REPORT = ROOT / "tools" / "knotdata" / "verification_report.md"
PLAIN_DECIMAL = {"12a457", "12a880", "12n73"}
# the table's twelve-crossing prime knots: 1288 alternating, 888 non-alternating
TABLE_IDS = [f"12a{k}" for k in range(1, 1289)] + [f"12n{k}" for k in range(1, 889)]
# a sample spread over both families, the plain-decimal files and both ends of each range
SAMPLE = ["12a1", "12a457", "12a880", "12a1024", "12a1288", "12n1", "12n73", "12n444", "12n888"]
EXPONENT_LINE = re.compile(r"^( -?\d\.\d{6}e[+-]\d{2}){3}$")
PLAIN_LINE = re.compile(r"^-?\d+(\.\d+)? -?\d+(\.\d+)? -?\d+(\.\d+)?$")


def files() -> dict[str, str]:
    return {p.name[: -len(".txt")]: p.read_bytes().decode("ascii") for p in sorted(FOLDER.glob("*.txt"))}


def points(text: str) -> np.ndarray:
    return np.array([[float(v) for v in line.split()] for line in text.splitlines()])


def report_rows() -> dict[str, list[str]]:
    rows = {}
    for line in REPORT.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        if line.startswith("| 12") and cells[0].endswith(".txt"):
            rows[cells[0][: -len(".txt")]] = cells
    return rows


def left_out() -> dict[str, str]:
    text = REPORT.read_text(encoding="utf-8").split("## Left out", 1)[1]
    return dict(re.findall(r"^- ideal/ideal_12_data/(12[an]\d+)\.txt: (.+)$", text, re.MULTILINE))


def segment_gaps(pts: np.ndarray, i: np.ndarray | None = None, j: np.ndarray | None = None) -> np.ndarray:
    """Distance of every pair of edges more than two apart along the polygon, or of the pairs (i, j) given
    (closest points by the clamped projections); nearer pairs are bounded by the edge between them, not by
    the tube."""
    n = len(pts)
    if i is None:
        i, j = np.triu_indices(n, k=3)
        keep = (j - i) < n - 2
        i, j = i[keep], j[keep]
    p, u = pts[i], np.roll(pts, -1, axis=0)[i] - pts[i]
    q, v = pts[j], np.roll(pts, -1, axis=0)[j] - pts[j]
    w = p - q
    a, b, c = (u * u).sum(1), (u * v).sum(1), (v * v).sum(1)
    d, e = (u * w).sum(1), (v * w).sum(1)
    den = a * c - b * b
    s = np.clip(np.where(den > 1e-14 * a * c, (b * e - c * d) / np.where(den > 0, den, 1.0), 0.0), 0.0, 1.0)
    t = np.clip((b * s + e) / c, 0.0, 1.0)
    s = np.clip((b * t - d) / a, 0.0, 1.0)
    return np.linalg.norm(w + s[:, None] * u - t[:, None] * v, axis=1)


# --- the committed files --------------------------------------------------------------------------

def test_every_table_knot_has_a_file_or_a_reason():
    have = set(files())
    assert have <= set(TABLE_IDS), sorted(have - set(TABLE_IDS))
    missing = set(TABLE_IDS) - have
    reasons = left_out()
    assert set(reasons) == missing
    assert all(len(r) > 20 for r in reasons.values())
    assert len(have) >= 0.99 * len(TABLE_IDS)
    main = MAIN_REPORT.read_text(encoding="utf-8")
    assert all(f"ideal/ideal_12_data/{k}.txt: " in main for k in missing)
    assert set(report_rows()) == have


def test_file_texts_follow_the_coordinate_layout():
    bad = []
    for ident, text in files().items():
        lines = text.split("\n")
        pattern = PLAIN_LINE if ident in PLAIN_DECIMAL else EXPONENT_LINE
        # relaxed polygons have 88 to 160 vertices, tight ones the count of their last round (48 to 480)
        if lines[-1] != "" or not 48 <= len(lines) - 1 <= 480 or not all(pattern.match(ln) for ln in lines[:-1]):
            bad.append(ident)
        elif ident in PLAIN_DECIMAL and any(len(re.sub(r"\D", "", v).lstrip("0")) > 16 for v in text.split()):
            bad.append(ident)
    assert not bad


def test_polygons_keep_non_adjacent_edges_apart():
    # the batch writes nothing whose edges more than two apart come closer than half the tube diameter
    # (half an edge where edges are shorter than D); this measures it again on the numbers as written,
    # with a distance of its own
    gaps, least = {}, {}
    for ident, text in files().items():
        pts = points(text)
        gaps[ident] = float(segment_gaps(pts).min())
        least[ident] = 0.5 * min(1.0, float(np.linalg.norm(np.roll(pts, -1, axis=0) - pts, axis=1).mean()))
    close = {k: g for k, g in gaps.items() if g < least[k] * (1 - 1e-5)}
    assert not close
    rows = report_rows()
    # the report states the same gap, to its three decimals
    assert all(abs(float(rows[k][6]) - g) <= 6e-4 for k, g in gaps.items())


def far_pairs(pts: np.ndarray, diameter: float) -> tuple[np.ndarray, np.ndarray]:
    """Edge pairs whose start vertices lie more than pi D/2 plus the longest edge apart along the polygon,
    either way round: every point of one edge is then more than pi D/2 along the curve from every point of
    the other."""
    lengths = np.linalg.norm(np.roll(pts, -1, axis=0) - pts, axis=1)
    start = np.concatenate([[0.0], np.cumsum(lengths)[:-1]])
    i, j = np.triu_indices(len(pts), k=1)
    forward = start[j] - start[i]
    keep = np.minimum(forward, lengths.sum() - forward) > 0.5 * np.pi * diameter + lengths.max()
    return i[keep], j[keep]


def test_polygons_are_at_least_d_apart_where_the_skip_does_not_look():
    # the library's analysis counts only edges more than `skip` apart by index; edges farther apart along
    # the curve than half a turn of the tube must be D apart however long the edges between them are
    close = {}
    for ident, text in files().items():
        pts = points(text)
        i, j = far_pairs(pts, 1.0)
        gap = float(segment_gaps(pts, i, j).min()) if len(i) else np.inf
        if gap < 1.0 - 2e-6 * max(1.0, float(np.abs(pts).max())):  # the written digits, as below
            close[ident] = gap
    assert not close


def circle(radius: float, n: int) -> np.ndarray:
    t = 2.0 * np.pi * np.arange(n) / n
    return radius * np.stack([np.cos(t), np.sin(t), 0.0 * t], axis=1)


def hairpin(width: float, side: float = 12.0, edge: float = 0.5) -> np.ndarray:
    """A stadium: straight sides `width` apart cut into edges of `edge`, joined by half circles."""
    r = 0.5 * width
    x = np.arange(0.0, side, edge)
    cap = np.linspace(-0.5 * np.pi, 0.5 * np.pi, 9)[1:-1]
    return np.concatenate([np.stack([x, -r + 0 * x, 0 * x], axis=1),
                           np.stack([side + r * np.cos(cap), r * np.sin(cap), 0 * cap], axis=1),
                           np.stack([side - x, r + 0 * x, 0 * x], axis=1),
                           np.stack([-r * np.cos(cap), -r * np.sin(cap), 0 * cap], axis=1)])


@pytest.mark.parametrize("polygon,expected", [
    # the two sides, whatever index skip would pass over the half turn between them
    (hairpin(0.6), 0.6),
    # a round tube of diameter 1: no two points are more than pi/2 apart along it
    (circle(0.5, 64), np.inf),
    # unit circle, 64 edges: the nearest pair is 18 edges apart (18 e > pi/2 + e > 17 e), and the nearest
    # points of two edges of a convex polygon are their inner ends, 17 edges apart
    (circle(1.0, 64), 2.0 * np.sin(17 * np.pi / 64)),
], ids=["hairpin", "diameter-one circle", "unit circle"])
def test_far_pair_gap_counts_the_pairs_more_than_half_a_turn_apart(polygon, expected):
    from tools.knotdata import geometry

    assert geometry.far_pair_gap(polygon, 1.0) == pytest.approx(expected, rel=1e-12)


def test_polygons_have_tube_diameter_one_by_the_library_analysis(native):
    rows = report_rows()
    off = {}
    for ident, text in files().items():
        pts = points(text)
        skip = int(rows[ident][3].split(", ")[1])  # the cell is "vertices, skip"
        tube = native.resolved_tube_analyze(pts.tolist(), skip)
        # edges the skip leaves out but farther apart along the curve than half a turn bound D too: a
        # polygon whose far pair is its nearest was scaled by that pair, and its skip thickness is larger
        i, j = far_pairs(pts, 1.0)
        far = float(segment_gaps(pts, i, j).min()) if len(i) else np.inf
        diameter = min(2.0 * tube.thickness_rad, far)
        ratio = float(np.linalg.norm(np.roll(pts, -1, axis=0) - pts, axis=1).sum()) / diameter
        # seven significant digits written move a coordinate by up to 5e-7 of the largest, so a distance by
        # up to about 2e-6 of it: D = 1 holds to that (the scaling was done before rounding). The report's
        # L/D was measured on the written numbers, so only its two decimals separate it from this one.
        if abs(diameter - 1.0) > 2e-5 + 2e-6 * float(np.abs(pts).max()) \
                or abs(ratio - float(rows[ident][4])) > 5e-3 + 1e-9 * ratio:
            off[ident] = (diameter, ratio, rows[ident][4])
    assert not off


def vertex_minrad(pts: np.ndarray) -> float:
    """The least vertex radius: the shorter edge at a vertex over 2 tan of half its turning angle."""
    edges = np.roll(pts, -1, axis=0) - pts
    lengths = np.linalg.norm(edges, axis=1)
    before = np.roll(lengths, 1)
    turn = np.arccos(np.clip((np.roll(edges, 1, axis=0) * edges).sum(1) / (before * lengths), -1.0, 1.0))
    with np.errstate(divide="ignore"):
        return float((np.minimum(before, lengths) / (2.0 * np.tan(0.5 * turn))).min())


def test_report_names_the_files_whose_diameter_a_vertex_turn_alone_sets():
    # D is the least of 2 minrad, the edges more than the skip apart and the far pairs. Where the turn is
    # least and every pair lies more than 1 % farther, D checked by pair distances alone would be too large:
    # the report names those files, and only those.
    intro = REPORT.read_text(encoding="utf-8").split("\n\n")[1]
    if "a vertex's turn alone sets D" in intro:
        named = intro.split("a vertex's turn alone sets D", 1)[1].split("In every other file", 1)[0]
        listed = set(re.findall(r"(12[an]\d+)\.txt", named))
    else:  # tightened far enough, no file is: the report says a pair lies near D in every one
        assert "In every file a pair of edges lies within" in intro
        listed = set()
    rows = report_rows()
    found = set()
    for ident, text in files().items():
        pts = points(text)
        skip, n = int(rows[ident][3].split(", ")[1]), len(pts)
        i, j = np.triu_indices(n, k=skip + 1)
        keep = n - (j - i) > skip
        fi, fj = far_pairs(pts, 1.0)
        pairs = min(float(segment_gaps(pts, i[keep], j[keep]).min()),
                    float(segment_gaps(pts, fi, fj).min()) if len(fi) else np.inf)
        if pairs > 1.01 * 2.0 * vertex_minrad(pts):
            found.add(ident)
    assert listed == found


@pytest.mark.parametrize("ident", SAMPLE)
def test_written_polygon_is_the_table_knot_by_a_census_lookup(ident):
    """The exterior of a projection of the file, looked up in snappy's census without saying which knot
    it should be, is the table entry's; a different projection from the one the generator used."""
    snappy = pytest.importorskip("snappy")
    from tools.knotdata import verify

    path = FOLDER / f"{ident}.txt"
    if not path.exists():
        pytest.skip("left out; the report gives the reason")
    pts = points(path.read_text(encoding="ascii"))
    code = next(c for c in (verify.pd_code([pts], verify.rotation(seed)) for seed in range(100, 140)) if c is not None)
    link = snappy.Link(code)
    link.simplify("global")
    found = {m.name() for m in link.exterior().identify()}
    assert f"K{ident}" in found


def test_written_polygons_have_the_table_knots_tau():
    """Knot Floer homology's tau changes sign under reflection: where the table knot's is not zero, the
    file's projection has the table's own (not its mirror's)."""
    snappy = pytest.importorskip("snappy")
    hfk = pytest.importorskip("knot_floer_homology")
    from tools.knotdata import verify

    decided = 0
    for ident in SAMPLE + ["12a669", "12n100", "12n242", "12a100", "12n600"]:
        path = FOLDER / f"{ident}.txt"
        if not path.exists():
            continue
        table = hfk.pd_to_hfk(snappy.Link(f"K{ident}").PD_code())["tau"]
        if table == 0:
            continue
        pts = points(path.read_text(encoding="ascii"))
        code = next(c for c in (verify.pd_code([pts], verify.rotation(seed)) for seed in range(100, 140)) if c is not None)
        link = snappy.Link(code)
        link.simplify("global")
        assert hfk.pd_to_hfk(link.PD_code())["tau"] == table, ident
        decided += 1
    assert decided >= 5


# --- the batch ------------------------------------------------------------------------------------

@pytest.fixture
def batch(monkeypatch, tmp_path):
    """The coordinates module with its caches in tmp_path and `make` replaced by a cheap, counted stand-in."""
    from tools.knotdata import coordinates, tighten

    monkeypatch.setattr(tighten, "CACHE", tmp_path / "stage")
    calls = []

    def fake_make(name):
        calls.append(name)
        return {"knot": name, "key": coordinates.entry_key(name), "ok": name != "K12n2", "source": "relaxed", "rotation": 0,
                "stage_key": "s" + name, "stage_lost": False, "ropelength": 300.0, "reason": "stand-in failure",
                "seconds": 0.0}

    monkeypatch.setattr(coordinates, "make", fake_make)
    monkeypatch.setattr(coordinates, "heaviest_first", sorted)
    coordinates.calls = calls
    return coordinates


def test_fill_cut_by_a_time_limit_resumes_where_it_stopped(batch, tmp_path, capsys):
    names = ["K12a1", "K12a2", "K12n1", "K12n2"]
    cache = tmp_path / "cache"
    assert batch.fill(names, 1, cache, time_limit=-1.0) is False
    assert batch.calls == [] and "run again to resume (4 knots left)" in capsys.readouterr().out
    assert batch.fill(names[:2], 1, cache) is True
    assert batch.fill(names, 2, cache) is True  # worker processes: their calls are not seen here
    assert batch.calls == ["K12a1", "K12a2"]
    assert batch.fill(names, 1, cache) is True  # nothing left: failures are cached too
    assert batch.calls == ["K12a1", "K12a2"]
    found = batch.entries(names, cache)
    assert [found[n]["ok"] for n in names] == [True, True, True, False]
    assert batch.left_out(found) == {"ideal/ideal_12_data/12n2.txt": "stand-in failure"}


def test_entry_goes_stale_once_the_round_it_waits_for_is_done(batch, tmp_path):
    from tools.knotdata import tighten

    cache = tmp_path / "cache"
    batch.fill(["K12a7"], 1, cache)
    assert batch.read_entry("K12a7", cache) is not None
    tighten.write_bytes(tighten.cache_path("K12a7", "sK12a7", tighten.CACHE), b"{}")
    assert batch.read_entry("K12a7", cache) is None
    batch.fill(["K12a7"], 1, cache)
    assert batch.calls == ["K12a7", "K12a7"]


def test_ladder_takes_the_loosest_knots_first_and_skips_finished_ones(batch, monkeypatch, tmp_path):
    def entry(source, rope, stage_key=None, lost=False):
        return {"ok": True, "source": source, "ropelength": rope, "stage_key": stage_key, "stage_lost": lost}

    found = {"K12a1": entry("relaxed", 300.0), "K12a2": entry("relaxed", 900.0),
             "K12a3": entry("tight", 60.0),                      # round 1 ended below the second round's threshold
             "K12a4": entry("tight", 95.0, stage_key="more"),     # waits for its second round
             "K12a5": entry("decimated", 5000.0, lost=True),      # its start lost the knot in the ladder
             "K12a6": None, "K12n1": dict(entry("relaxed", 1e4), ok=False)}
    monkeypatch.setattr(batch, "read_entry", lambda name, cache: found[name])
    assert batch.to_tighten(list(found)) == ["K12a2", "K12a1", "K12a4"]


def test_a_fault_in_one_knot_is_reported_and_the_batch_goes_on(batch, monkeypatch, tmp_path, capsys):
    from tools.knotdata import curves, tighten

    cache = tmp_path / "cache"
    names = ["K12a1", "K12a2", "K12a3"]
    batch.fill(names, 1, cache)
    monkeypatch.setattr(batch, "CACHE", cache)
    monkeypatch.setattr(batch, "start_polygon", lambda name, rotation: None)
    monkeypatch.setattr(curves, "table_kind", lambda name: "hyperbolic")
    made, healed = batch.make, []

    def make(name, compute=False):
        if compute:
            # the round each entry waits for gets done, so the entries made before are superseded ...
            tighten.write_bytes(tighten.cache_path(name, "s" + name, tighten.CACHE), b"{}")
        if name == "K12a2" and not healed:
            raise ValueError("no hyperbolic structure found")  # ... and making K12a2's successor fails
        return dict(made(name), source="tight", stage_key=None)

    monkeypatch.setattr(batch, "make", make)
    assert batch.tighten_knots(names, 1)
    assert batch.faults(names, cache) == {"K12a2": "ValueError: no hyperbolic structure found"}
    assert "K12a2: ValueError" in capsys.readouterr().out
    # the knot keeps the entry made before, its file is written, and the next run tries it again
    assert batch.read_entry("K12a2", cache)["source"] == "relaxed"
    assert batch.to_tighten(names) == ["K12a2"]
    report = batch.report_text({n: {"ok": False, "reason": "-"} for n in names}, cache)
    assert report.endswith("- 12a2.txt: ValueError: no hyperbolic structure found\n")
    healed.append(True)
    assert batch.tighten_knots(names, 1)
    assert batch.faults(names, cache) == {} and "Faults" not in batch.report_text({}, cache)
    assert batch.read_entry("K12a2", cache)["source"] == "tight" and batch.to_tighten(names) == []


def test_a_fault_in_making_one_entry_leaves_the_others_made(batch, monkeypatch, tmp_path):
    cache = tmp_path / "cache"
    made = batch.make

    def make(name):
        if name == "K12a2":
            raise RuntimeError("the relaxation diverged")
        return made(name)

    monkeypatch.setattr(batch, "make", make)
    assert batch.fill(["K12a1", "K12a2", "K12a3"], 1, cache)
    assert batch.calls == ["K12a1", "K12a3"]
    with pytest.raises(RuntimeError, match=r"K12a2 \(its last run ended in RuntimeError: the relaxation diverged\)"):
        batch.entries(["K12a1", "K12a2"], cache)
    monkeypatch.setattr(batch, "make", made)
    batch.fill(["K12a2"], 1, cache)
    assert batch.faults(["K12a2"], cache) == {} and batch.read_entry("K12a2", cache) is not None


ACCEPT = object()  # the caller's identification, handed to every round


@pytest.fixture
def ladder_stages(monkeypatch, tmp_path):
    """`tighten.stage` replaced by a table of finished stages keyed by (start, rounds), the rest not run yet;
    the start is told by its first coordinate, so a decimated polygon (other points) is a start of its own."""
    from tools.knotdata import coordinates, tighten

    monkeypatch.setattr(tighten, "CACHE", tmp_path)
    done = {}

    def stage(name, start, rounds, accept=None, compute=True, level_tol=None):
        assert accept is ACCEPT and compute is False  # every round is checked, and a reading never tightens
        found = done.get((float(start[0][0]), tuple(rounds)))
        return None if found is None else dict(found, points=start, skip=2, key="")

    def result(vertices, rope, lost=False):
        return {"rounds": [{"vertices": vertices, "ropelength": rope}], "ropelength": rope, "lost": lost}

    monkeypatch.setattr(tighten, "stage", stage)
    monkeypatch.setattr(coordinates, "decimate", lambda pts, count: pts[:count] + 1.0)
    return coordinates, done, result


@pytest.mark.parametrize("first,second,third,taken", [
    (None, None, None, None),
    ((96, 60.0), None, None, "first"),                   # level enough: no second round
    ((96, 120.0), None, None, "first, waits for round 2"),
    ((96, 120.0), (144, 150.0), None, "first"),          # the second round made it worse
    ((96, 120.0), (144, 90.0, True), None, "first"),     # the second round lost the knot
    ((96, 120.0), (144, 90.0), None, "second"),          # round 1 was not finer: nothing to decimate
    ((480, 800.0), (144, 900.0), None, "first, waits for the decimated start"),
    ((480, 800.0), (144, 900.0), (144, 70.0), "decimated"),
    ((480, 800.0), (144, 70.0), (144, 50.0), "second"),  # round 2 already level enough
    ((64, 4000.0), (144, 800.0), None, "second, waits for the continued start"),
    ((64, 4000.0), (144, 800.0), (144, 70.0), "continued"),
    ((96, 120.0), (144, 100.0), (144, 70.0), "second"),  # above PAY_FROM but not loose: no third round
    ((480, 800.0), (144, 900.0), (144, 1000.0), "first"),        # the third round ended looser
    ((64, 4000.0), (144, 800.0), (144, 70.0, True), "second"),   # the third round lost the knot
    ((480, 800.0), (144, 300.0), (144, 70.0), "decimated"),      # from round 1's polygon, not round 2's
    ((64, 4000.0), (144, 800.0, True), (144, 70.0), "first"),    # round 1's polygon is not started again
])
def test_ladder_keeps_its_least_round_that_is_still_the_knot(ladder_stages, monkeypatch, first, second, third,
                                                             taken):
    coordinates, done, result = ladder_stages
    monkeypatch.setattr(coordinates, "goes_on", lambda result: False)  # the rounds alone: the road is below
    start = np.arange(600.0 * 3).reshape(600, 3)
    if first:
        done[(0.0, coordinates.FIRST_ROUNDS)] = result(*first)
    if second:  # round 2's stage holds round 1's facts too
        both = result(*first)["rounds"] + result(*second)["rounds"]
        done[(0.0, coordinates.MORE_ROUNDS)] = dict(result(*second), rounds=both)
    # a decimated start is told by its first point (1.0); a continued one is round 2's polygon, the start itself
    third_from = 1.0 if first and first[0] > coordinates.MORE_ROUNDS[-1] else 0.0
    if third:
        done[(third_from, (coordinates.MORE_ROUNDS[-1],))] = result(*third)
    results, awaited = coordinates.ladder("K12a1", start, ACCEPT, compute=False)
    tight = (coordinates.ranked(results) or [None])[0]
    how = "decimated" if third_from else "continued"
    got = None if tight is None else next(k for k, f in (("first", first), ("second", second), (how, third))
                                          if f and tight["ropelength"] == f[1])
    if awaited == coordinates.tighten.round_key("K12a1", start, coordinates.MORE_ROUNDS, coordinates.LEVEL_TOL):
        got += ", waits for round 2"
    elif awaited is not None:
        again = start[: coordinates.MORE_ROUNDS[-1]] + 1.0 if third_from else start
        assert awaited == coordinates.tighten.round_key("K12a1", again, (coordinates.MORE_ROUNDS[-1],),
                                                        coordinates.LEVEL_TOL)
        got += f", waits for the {how} start"
    assert got == taken
    if got in ("decimated", "continued"):  # the rounds tell the road: the rounds before, then the last start's
        before = [first[0]] if got == "decimated" else [first[0], second[0]]
        assert [r["vertices"] for r in tight["rounds"]] == before + [144] and tight["rounds"][-1]["start"] == got


@pytest.mark.parametrize("first,folded,legs,taken,asked", [
    ((96, 60.0, "max_steps"), False, [], "first", 0),                  # levelled below ROAD_FROM: done
    ((96, 60.0, "target_kkt_residual"), False, [], "first", 0),        # converged: a level, not a stall
    ((96, 70.0, "max_steps"), False, [], "first, waits for leg 1", 1),
    ((96, 70.0, "max_steps"), False, [(144, 55.0, "levelled")], "leg 1", 1),
    ((96, 60.0, "line_search_failed"), False, [(144, 58.0, "levelled")], "leg 1", 1),  # a stall goes on
    ((96, 60.0, "max_steps"), True, [(144, 59.0, "levelled")], "leg 1", 1),  # so does a fold inside the skip
    ((96, 70.0, "max_steps"), False, [(144, 75.0, "levelled")], "first, waits for leg 2", 2),
    ((96, 70.0, "max_steps"), False, [(144, 75.0, "levelled"), (144, 74.5, "levelled")], "first", 2),
    ((96, 70.0, "max_steps"), False, [(144, 50.0, "levelled", True)], "first", 1),  # the road lost the knot
    ((96, 70.0, "max_steps"), False, [(144, 64.0, "stalled"), (144, 47.0, "levelled")], "leg 2", 2),
    ((96, 79.0, "max_steps"), False, [(144, 78.0, "levelled"), (144, 75.0, "levelled"), (144, 70.0, "levelled")],
     "leg 3", 3),
], ids=["level", "converged", "waits", "road", "stalled", "folded", "looser, waits for leg 2",
        "leg 2 gains too little", "road lost", "stalled leg goes on", "three legs at most"])
def test_ladder_goes_on_along_the_road(ladder_stages, monkeypatch, first, folded, legs, taken, asked):
    """Where the ladder's least round is above ROAD_FROM, stalled or folded inside the skip, that polygon goes
    on along the road (tighten.road): a leg of it, a result of its own that tells the rounds before it, and
    another leg at the most vertices from a leg that stalled or ended above ROAD_FROM, while a leg gains."""
    coordinates, done, result = ladder_stages
    start = np.arange(600.0 * 3).reshape(600, 3)
    vertices, rope, reason = first
    done[(0.0, coordinates.FIRST_ROUNDS)] = dict(result(vertices, rope),
                                                 rounds=[{"vertices": vertices, "ropelength": rope, "reason": reason}])
    monkeypatch.setattr(coordinates, "folds", lambda points: folded)
    roads = []

    def fake_road(name, points, vertices=None, accept=None, compute=True):
        leg = int(points[0][0])  # a leg's polygon is its start moved by one
        assert accept is ACCEPT and compute is False and np.array_equal(points, start + leg)
        assert vertices == (None if leg == 0 else coordinates.tighten.ROAD_VERTICES[-1])
        roads.append(leg)
        if leg >= len(legs):
            return None
        count, rope, why, *lost = legs[leg]
        return {"points": points + 1.0, "fact": {"vertices": count, "ropelength": rope, "reason": why},
                "ropelength": rope, "skip": 4, "key": "r", "lost": bool(lost)}

    monkeypatch.setattr(coordinates.tighten, "road", fake_road)
    results, awaited = coordinates.ladder("K12a1", start, ACCEPT, compute=False)
    tight = coordinates.ranked(results)[0]
    marks = [r.get("start") for r in tight["rounds"]]
    got = f"leg {marks.count('road')}" if marks[-1] == "road" else "first"
    if awaited is not None:
        leg = len(roads) - 1
        vertices_then = None if leg == 0 else coordinates.tighten.ROAD_VERTICES[-1]
        assert awaited == coordinates.tighten.road_key("K12a1", start + leg, vertices_then)
        got += f", waits for leg {leg + 1}"
    assert (got, len(roads)) == (taken, asked)
    if got.startswith("leg"):
        assert [r["vertices"] for r in tight["rounds"]] == [vertices] + [leg[0] for leg in legs][: len(marks) - 1]


@pytest.mark.parametrize("ladders,taken,waits", [
    ({0: (90.0, None)}, (0, 90.0), 1),                                 # jammed: rotation 1 is another start
    ({0: (90.0, None), 1: (60.0, None)}, (1, 60.0), None),
    ({0: (90.0, None), 1: (95.0, None)}, (0, 90.0), 2),
    ({0: (90.0, None), 1: (95.0, None), 2: (100.0, None)}, (0, 90.0), None),  # every start jammed: the least
    ({0: (90.0, "road")}, (0, 90.0), "road"),                          # the road is still to come: no new start
    ({0: (80.0, None)}, (0, 80.0), None),                              # within the goal
    ({0: (90.0, None), 1: (95.0, "more")}, (0, 90.0), "more"),         # waits for rotation 1's next round
    ({0: (90.0, None), 1: (85.0, "more")}, (1, 85.0), "more"),
], ids=["next start waits", "next start is least", "third start waits", "all jammed", "road to come", "done",
        "next start half done", "next start half done and least"])
def test_a_jammed_ladder_gets_a_new_start(monkeypatch, ladders, taken, waits):
    """A ladder done and still above NEW_START_FROM (a jammed polygon) hands on to the next braid rotation's
    ladder; of all that verified the least is written, and an entry that waits for another start's ladder
    records the stage key it waits for."""
    from tools.knotdata import coordinates

    def ladder(name, start, accept=None, compute=True):
        found = ladders.get(int(start[0][0]))
        if found is None:
            return [], None
        rope, awaited = found
        return [{"points": np.full((3, 3), rope), "rounds": [{"ropelength": rope}], "ropelength": rope,
                 "skip": 2, "lost": False}], awaited

    monkeypatch.setattr(coordinates, "start_polygon", lambda name, rotation: np.full((3, 3), float(rotation)))
    monkeypatch.setattr(coordinates.curves, "table_kind", lambda name: "hyperbolic")
    monkeypatch.setattr(coordinates.curves, "braid_word", lambda name, rotation: [1, 1, 1])
    monkeypatch.setattr(coordinates, "ladder", ladder)
    monkeypatch.setattr(coordinates, "relaxed_candidates", lambda start, letters: iter([("relaxed",
                                                                                         np.full((3, 3), 900.0))]))
    monkeypatch.setattr(coordinates, "attempt", lambda name, points, kind, skip: {
        "ok": True, "points": points, "ropelength": float(points[0][0])})
    entry = coordinates.make("K12a1")
    assert (entry["rotation"], entry["ropelength"], entry["source"]) == (*taken, "tight")
    if isinstance(waits, int):
        waits = coordinates.tighten.round_key("K12a1", np.full((3, 3), float(waits)), coordinates.FIRST_ROUNDS,
                                              coordinates.LEVEL_TOL)
    assert entry["stage_key"] == waits


@pytest.mark.parametrize("facts,ending", [
    ([{"vertices": 48, "steps": 5200, "reason": "max_steps"}], "levelled off: 100 steps lowered L/D by less than "
                                                              "0.1 %"),
    ([{"vertices": 48, "steps": 20000, "reason": "max_steps"}], "stopped at its cap of 20000 steps"),
    ([{"vertices": 256, "steps": 2500, "reason": "max_steps"}], "stopped at its cap of 2500 steps"),
    ([{"vertices": 48, "steps": 900, "reason": "max_steps"}, {"vertices": 144, "steps": 600, "reason": "max_steps"}],
     "stopped at its cap of 600 steps"),
    ([{"vertices": 48, "steps": 900, "reason": "max_steps"},
      {"vertices": 144, "steps": 600, "reason": "max_steps", "start": "decimated"}],
     "levelled off: 100 steps lowered L/D by less than 0.1 %"),
    ([{"vertices": 144, "steps": 387, "reason": "line_search_failed"}], "stalled: the line search found no step"),
    ([{"vertices": 48, "steps": 2000, "reason": "target_kkt_residual"}],
     "converged: the projected gradient fell below the tightener's target"),
    ([{"vertices": 48, "steps": 900, "reason": "max_steps"},
      {"vertices": 144, "steps": 9000, "reason": "levelled", "start": "road"}],
     "levelled off: 15 calls lowered L/D by less than 0.1 %"),
    ([{"vertices": 144, "steps": 90, "reason": "stalled", "start": "road"}],
     "jammed: a call stalled and no respacing holds the tube"),
    ([{"vertices": 144, "steps": 40000, "reason": "max_calls", "start": "road"}],
     "stopped at the road's cap of 400 calls"),
], ids=["levelled", "first cap", "fine first cap", "second cap", "third start", "stalled", "converged",
        "road levelled", "road jammed", "road cap"])
def test_report_says_why_each_last_round_ended(facts, ending):
    from tools.knotdata import coordinates

    entry = {"source": "tight", "tightening": {"rounds": facts}}
    assert coordinates.ending(entry) == ending
    assert coordinates.ending({"source": "relaxed"}) == "not tightened"


def test_entry_is_the_least_round_whose_written_file_passes_its_checks(monkeypatch):
    """A later round can be tighter yet fail a check of the written file (edges folded inside the skip):
    the entry is then the next round that passes, not the relaxed polygon."""
    from tools.knotdata import coordinates

    def result(rope, lost=False):
        return {"points": np.full((3, 3), rope), "rounds": [{"ropelength": rope}], "ropelength": rope,
                "skip": 2, "lost": lost}

    rounds = [result(120.0), result(90.0), result(60.0, lost=True), result(70.0)]
    monkeypatch.setattr(coordinates, "start_polygon", lambda name, rotation: np.zeros((3, 3)))
    monkeypatch.setattr(coordinates.curves, "table_kind", lambda name: "hyperbolic")
    monkeypatch.setattr(coordinates.curves, "braid_word", lambda name, rotation: [1, 1, 1])
    monkeypatch.setattr(coordinates, "ladder", lambda name, start, accept=None, compute=True: (rounds, None))
    monkeypatch.setattr(coordinates, "NEW_START_FROM", 1e9)  # no other start: the rounds above are the ladder's
    tried = []

    def attempt(name, points, kind, skip):
        tried.append(float(points[0][0]))
        return {"ok": points[0][0] != 70.0, "why": "non-adjacent edges 0.100 D apart", "points": points,
                "ropelength": float(points[0][0])}

    monkeypatch.setattr(coordinates, "attempt", attempt)
    monkeypatch.setattr(coordinates, "unfolded", lambda points: np.full((3, 3), 70.0))  # folds again
    entry = coordinates.make("K12a1")
    assert tried == [70.0, 70.0, 90.0]
    assert entry["source"] == "tight" and entry["tightening"]["ropelength"] == 90.0 and not entry["stage_lost"]


def test_report_says_why_a_file_is_above_the_goal(tmp_path):
    from tools.knotdata import coordinates

    def entry(rope, source="relaxed", lost=False):
        made = {"ok": True, "word": [1, -2], "rotation": 0, "relax_steps": 600, "source": source, "reflected": False,
                "vertices": 144, "check": "-", "skip": 3, "ropelength": rope, "min_edge_gap": 0.6,
                "mirror": {"verdict": "table", "by": "Jones polynomial"}, "stage_lost": lost,
                "points": circle(2.0, 16).tolist()}
        if source == "tight":
            made["tightening"] = {"rounds": [{"vertices": 144, "steps": 4000, "reason": "max_steps"}],
                                  "ropelength": rope}
        return made

    found = {"K12a1": entry(60.0, "tight"), "K12a2": entry(260.0, "tight"), "K12a3": entry(400.0, lost=True),
             "K12a4": entry(450.0), "K12a5": entry(240.0)}
    section = coordinates.report_text(found, tmp_path).split(f"## Above L/D {coordinates.GOAL_MAX:g}\n\n")[1]
    assert section.splitlines() == [
        "- 12a2.txt, L/D 260.0: its tightening ladder ended there (round 1 (144 vertices, 4000 steps))",
        "- 12a3.txt, L/D 400.0: the tightening ladder lost the knot (a strand passed through another) from every "
        "braid rotation tried",
        "- 12a4.txt, L/D 450.0: not tightened yet"]


LOST = "lost"  # a ladder whose first round lost the knot


@pytest.mark.parametrize("rotations,fail,unfold,taken,tries", [
    # rotations: {rotation: (its tight rounds, or None where it was not tightened; its relaxed L/D)};
    # fail: the L/D of rounds that fold; unfold: L/D of a folded round -> L/D of it unfolded (verifies)
    ({0: ((60.0,), 500.0)}, (), {}, (0, "tight", 60.0), 1),
    ({0: ((60.0, 80.0), 500.0), 1: (None, 650.0)}, (60.0, 80.0), {}, (0, "relaxed", 500.0), 6),
    ({0: ((60.0,), 1150.0), 1: (None, 650.0)}, (60.0,), {}, (1, "relaxed", 650.0), 4),
    ({0: ((60.0,), 1150.0), 1: ((70.0,), 900.0)}, (60.0,), {}, (1, "tight", 70.0), 4),
    ({0: (None, 400.0), 1: (None, 300.0)}, (), {}, (0, "relaxed", 400.0), 1),
    ({0: ((48.0, 838.0), 2000.0)}, (48.0,), {48.0: 98.0}, (0, "unfolded", 98.0), 3),
    ({0: ((64.0,), 1200.0), 1: ((70.0,), 900.0)}, (64.0,), {64.0: 103.0}, (1, "tight", 70.0), 4),
    # a ladder that lost the knot hands on to the next rotation, even to a looser relaxed polygon
    ({0: (LOST, 400.0), 1: (None, 650.0)}, (), {}, (1, "relaxed", 650.0), 2),
    ({0: (LOST, 400.0), 1: ((70.0,), 650.0)}, (), {}, (1, "tight", 70.0), 2),
    ({0: (LOST, 400.0), 1: (LOST, 350.0), 2: (LOST, 450.0)}, (), {}, (1, "lost", 350.0), 3),
], ids=["tight verifies", "own relaxed is least", "next rotation is least", "next rotation tight", "untightened",
        "unfolded is least", "unfolded but next rotation is less", "lost, next rotation waits",
        "lost, next rotation tight", "every rotation lost"])
def test_entry_is_the_least_of_what_verifies_where_a_tight_round_folds(monkeypatch, rotations, fail, unfold, taken,
                                                                        tries):
    """A tight round that folds inside the skip is unfolded, and where every tight round of a rotation
    folds, that rotation's relaxed polygon stands in too; the search goes on to the next rotation and the
    least L/D of all that verified is written. A rotation without tight rounds ends the search with its
    first relaxed candidate; one whose ladder lost the knot hands on to the next rotation."""
    from tools.knotdata import coordinates

    def result(rope, lost=False):
        return {"points": np.full((3, 3), rope), "rounds": [{"ropelength": rope}], "ropelength": rope,
                "skip": 2, "lost": lost}

    def ladder(name, start, accept=None, compute=True):
        tight = rotations[int(start[0][0])][0]
        if tight is LOST:
            return [result(1e4, lost=True)], None
        return ([] if tight is None else [result(r) for r in tight]), None

    monkeypatch.setattr(coordinates, "start_polygon", lambda name, rotation: np.full((3, 3), float(rotation)))
    monkeypatch.setattr(coordinates.curves, "table_kind", lambda name: "hyperbolic")
    monkeypatch.setattr(coordinates.curves, "braid_word", lambda name, rotation: [1, 1, 1])
    monkeypatch.setattr(coordinates, "ladder", ladder)
    monkeypatch.setattr(coordinates, "relaxed_candidates",
                        lambda start, letters: iter([("relaxed", np.full((3, 3), rotations[int(start[0][0])][1]))]))
    monkeypatch.setattr(coordinates, "unfolded", lambda points: np.full((3, 3), unfold.get(points[0][0], -1.0)))

    def attempt(name, points, kind, skip):
        rope = float(points[0][0])
        return {"ok": rope not in fail and rope != -1.0, "why": "non-adjacent edges 0.100 D apart",
                "points": points, "ropelength": rope}

    monkeypatch.setattr(coordinates, "attempt", attempt)
    monkeypatch.setattr(coordinates, "NEW_START_FROM", 1e9)  # none of these ladders is jammed
    entry = coordinates.make("K12a1")
    rotation, source, rope = taken
    assert (entry["rotation"], entry["ropelength"], len(entry["tried"])) == (rotation, rope, tries)
    assert entry["source"] == {"unfolded": "tight", "lost": "relaxed"}.get(source, source)
    assert entry["stage_lost"] is (source == "lost")
    assert entry.get("tightening", {}).get("unfolded", False) == (source == "unfolded")
    assert ("tightening" in entry) == (source not in ("relaxed", "lost"))


def test_progress_line_counts_rate_and_time_left(monkeypatch):
    import io

    from tools.knotdata import coordinates

    clock = iter([0.0, 60.0, 60.0, 120.0, 120.0])
    monkeypatch.setattr(coordinates.time, "perf_counter", lambda: next(clock))
    out = io.StringIO()
    progress = coordinates.Progress("coordinate files", 10, 4, stream=out, every=0.0)
    progress.step(True)  # one knot in the first minute
    progress.step(False)
    assert out.getvalue().splitlines() == [
        "coordinate files: 5/10 done (1 this run, 0 failed), 1.0 knots/min, 1m00s elapsed, about 5m00s left",
        "coordinate files: 6/10 done (2 this run, 1 failed), 1.0 knots/min, 2m00s elapsed, about 4m00s left"]


# --- decimation --------------------------------------------------------------------------------------

def trefoil(count: int) -> np.ndarray:
    t = np.arange(count) * (2.0 * np.pi / count)
    return np.stack([np.sin(t) + 2 * np.sin(2 * t), np.cos(t) - 2 * np.cos(2 * t), -np.sin(3 * t)], axis=1)


@pytest.mark.parametrize("foot,top,pierced", [
    ((1.0, 0.4, -1.0), (1.0, 0.4, 1.0), True),
    ((2.1, 0.4, -1.0), (2.1, 0.4, 1.0), False),  # beside the corner b
    ((1.0, 0.4, -1.0), (1.0, 0.4, -0.2), False),  # ends short of the plane
    ((1.0, -0.3, -1.0), (1.0, -0.3, 1.0), False),  # below the side a b
    ((0.2, 0.5, -1.0), (0.2, 0.5, 1.0), False),  # beyond the side a p
    ((1.8, 0.5, -1.0), (1.8, 0.5, 1.0), False),  # beyond the side p b
    ((0.5, 0.2, 0.0), (1.5, 0.2, 0.0), True),  # lying in the plane across the triangle
    ((0.5, 0.2, 0.5), (1.5, 0.2, 0.5), False),  # parallel to the plane, above it
], ids=["through", "beside", "short", "below ab", "beyond ap", "beyond pb", "in the plane", "parallel"])
def test_triangle_pierced_only_by_an_edge_that_meets_it(foot, top, pierced):
    from tools.knotdata.coordinates import _triangle_pierced

    # vertex 1 spans the triangle a = (0,0,0), p = (1,1,0), b = (2,0,0); edge 4 -> 5 is the probe, and
    # the edges into it and out of it meet the plane z = 0 only at their far ends, outside the triangle
    poly = np.array([[0, 0, 0], [1, 1, 0], [2, 0, 0], [3, -2, 0], foot, top, [-2, -2, 0]], dtype=float)
    assert _triangle_pierced(poly, 1) is pierced


def test_decimation_stops_at_the_stick_number():
    from tools.knotdata import verify
    from tools.knotdata.coordinates import decimate

    # six sticks make a trefoil and five cannot: decimating must keep the knot and get stuck below six
    assert decimate(trefoil(300), 5) is None
    pytest.importorskip("snappy")
    seven = decimate(trefoil(300), 7)
    assert len(seven) == 7 and verify.identify([seven], "3_1", "torus:2,3")["ok"]
    circle = np.stack([np.cos(np.arange(50) * 0.1256), np.sin(np.arange(50) * 0.1256), np.zeros(50)], axis=1)
    assert len(decimate(circle, 3)) == 3


# --- reproduction from scratch -----------------------------------------------------------------------

# K12a1165: a decimated last round; K12a955: an unfolded tight round
@pytest.mark.parametrize("name", ["K12n461", "K12a700", "K12a1165", "K12a955"])
def test_make_reproduces_the_committed_entry_bit_for_bit(name):
    """A knot made again from its braid word gives the cached entry (the files are written from the cache)."""
    pytest.importorskip("snappy")
    from tools.knotdata import coordinates

    committed = coordinates.read_entry(name, coordinates.CACHE)
    assert committed is not None
    fresh = json.loads(json.dumps(coordinates.make(name)))
    for entry in (fresh, committed):
        entry.pop("seconds")
    assert fresh == committed


def test_a_finished_full_run_swaps_in_the_coordinate_report_too(tmp_path):
    from tools.knotdata import __main__ as cli
    from tools.knotdata import coordinates, tighten

    staging, root = tmp_path / "staging", tmp_path / "checkout"
    tighten.write_bytes(root / coordinates.REPORT, b"old coordinate report")
    tighten.write_bytes(staging / coordinates.REPORT, b"new coordinate report")
    cli.install(staging, root)
    assert (root / coordinates.REPORT).read_bytes() == b"new coordinate report"


# --- levelling -------------------------------------------------------------------------------------

def poly(rope: float, count: int) -> np.ndarray:
    """A stand-in polygon: its L/D is its first coordinate, its vertex count its length."""
    return np.full((count, 3), rope)


@pytest.fixture
def levelling(monkeypatch):
    """`level` over a table of roads and checks: road[(L/D, count)] = (L/D, vertices, why it ended) of the road
    from that polygon at that count; check[L/D] = the least L/D of ten calls from the file of that L/D;
    `fails` the L/D of polygons that do not verify (folded[L/D] = L/D unfolded, which verifies); ladders[i] =
    (L/D, lost) of the ladder rounds from the braid word of the i-th other diagram."""
    from tools.knotdata import coordinates

    world = {"road": {}, "check": {}, "fails": set(), "folded": {}, "runs": [], "ladders": []}

    def level_road(name, start, vertices, max_calls=coordinates.tighten.LEVEL_MAX_CALLS, keep_below=np.inf,
                   compute=True):
        rope = float(start[0][0])
        world["runs"].append(("check" if max_calls == coordinates.CHECK_CALLS else "road", len(start), vertices))
        if max_calls == coordinates.CHECK_CALLS:
            least = world["check"][rope]
            return {"points": poly(least, len(start)) if least < keep_below else None,
                    "fact": {"calls": max_calls, "least": least}, "key": "c"}
        out, count, why = world["road"][(rope, vertices)]
        return {"points": poly(out, count), "skip": 4, "key": "r",
                "fact": {"vertices": count, "calls": 20, "reason": why, "seconds": 1.0}}

    def attempt(name, points, kind, skip):
        rope = float(points[0][0])
        if rope in world["fails"]:
            return {"ok": False, "why": "non-adjacent edges 0.100 D apart" if rope in world["folded"]
                    else "not identified: -"}
        return {"ok": True, "points": points, "ropelength": rope, "vertices": len(points)}

    monkeypatch.setattr(coordinates.tighten, "level_road", level_road)
    monkeypatch.setattr(coordinates, "attempt", attempt)
    monkeypatch.setattr(coordinates, "written", lambda name, points: ("", points))
    monkeypatch.setattr(coordinates, "unfolded", lambda points: poly(world["folded"][float(points[0][0])],
                                                                      len(points)))
    monkeypatch.setattr(coordinates.curves, "table_kind", lambda name: "hyperbolic")
    monkeypatch.setattr(coordinates, "other_words", lambda name, count, compute: [[i] for i in range(count)])
    monkeypatch.setattr(coordinates.curves, "relaxed_word", lambda word, steps: (poly(float(word[0]), 200),))

    def ladder(name, start, accept=None, compute=True):
        rounds = world["ladders"][int(start[0][0])]
        return [{"points": poly(rope, 144), "rounds": [{"vertices": 144, "steps": 900, "reason": "max_steps"}],
                 "ropelength": rope, "lost": lost} for rope, lost in rounds], None

    monkeypatch.setattr(coordinates, "ladder", ladder)
    return coordinates, world


@pytest.mark.parametrize("entry,roads,checks,fails,folded,written,taken,levelled", [
    # a coarse file goes on at 96 vertices and is levelled where ten further calls gain little
    ((48, 56.8), {(56.8, 96): (48.7, 96, "levelled")}, {48.7: 48.68}, (), {}, (48.7, 96), [True], True),
    # a file the road cannot lower stays as it is, checked as it is
    ((144, 81.7), {(81.7, 144): (81.7, 144, "levelled")}, {81.7: 81.69}, (), {}, (81.7, 144), [False], True),
    ((144, 60.0), {(60.0, 144): (61.0, 144, "levelled")}, {60.0: 59.9}, (), {}, (60.0, 144), [False], True),
    # the check lowers the file by 1 % or more: a leg from the check's polygon
    ((96, 52.0), {(52.0, 96): (50.0, 96, "levelled"), (49.0, 96): (48.5, 96, "stalled")}, {50.0: 49.0, 48.5: 48.4},
     (), {}, (48.5, 96), [True, True], True),
    # a polygon that folds is unfolded and taken where that verifies
    ((64, 50.0), {(50.0, 96): (45.0, 96, "levelled")}, {45.5: 45.4}, (45.0,), {45.0: 45.5}, (45.5, 96), [True], True),
    # a coarse file whose road gives nothing that verifies keeps its file, not levelled
    ((48, 50.0), {(50.0, 96): (45.0, 96, "levelled")}, {}, (45.0,), {}, (50.0, 48), [False], False),
    # nor does a road that keeps its own coarse input
    ((48, 50.0), {(50.0, 96): (50.0, 48, "levelled")}, {}, (), {}, (50.0, 48), [False], False),
    # a leg from the check's polygon that is no lower ends the pass, not levelled
    ((96, 52.0), {(52.0, 96): (50.0, 96, "levelled"), (49.0, 96): (49.5, 96, "levelled")}, {50.0: 49.0}, (49.5,),
     {}, (50.0, 96), [True, False], False),
    # above the median's goal: a second pass at 144 vertices, taken where it is lower
    ((64, 58.0), {(58.0, 96): (54.0, 96, "levelled"), (54.0, 144): (53.3, 144, "levelled")}, {54.0: 53.9, 53.3: 53.3},
     (), {}, (53.3, 144), [True, True], True),
    ((64, 58.0), {(58.0, 96): (54.0, 96, "levelled"), (54.0, 144): (54.2, 144, "levelled")}, {54.0: 53.9},
     (), {}, (54.0, 96), [True, False], True),
    # just above it: on at 192 vertices, where the road can bring it below; farther above, not
    ((144, 53.1), {(53.1, 144): (53.1, 144, "levelled"), (53.1, 192): (52.85, 192, "levelled")},
     {53.1: 53.09, 52.85: 52.84}, (), {}, (52.85, 192), [False, True], True),
    ((144, 53.3), {(53.3, 144): (53.3, 144, "levelled")}, {53.3: 53.29}, (), {}, (53.3, 144), [False], True),
], ids=["coarse", "kept", "road looser", "second leg", "unfolded", "nothing verifies", "coarse input kept",
        "leg gains nothing", "fine pass", "fine pass looser", "finest pass", "out of the finest pass's reach"])
def test_levelling_never_writes_a_looser_or_coarser_file(levelling, entry, roads, checks, fails, folded, written,
                                                         taken, levelled):
    """The levelling passes from an entry of (vertices, L/D): the written polygon's (L/D, vertices), which legs
    were taken, whether the file is levelled; never looser than the entry, never below 96 vertices unless the
    entry was and nothing verified."""
    coordinates, world = levelling
    world["road"].update(roads)
    world["check"].update(checks)
    world["fails"].update(fails)
    world["folded"].update(folded)
    made = {"vertices": entry[0], "ropelength": entry[1], "points": poly(entry[1], entry[0]).tolist()}
    while coordinates.next_pass(made) is not None:
        made = coordinates.level("K12a1", made)
    assert (made["ropelength"], made["vertices"]) == written
    assert [leg["taken"] for facts in made["level"] for leg in facts["legs"]] == taken
    assert made["level"][-1]["levelled"] is levelled
    assert made["level"][0]["from"] == {"vertices": entry[0], "ropelength": entry[1]}
    assert made["ropelength"] <= entry[1]
    # every check ran at the count of the file it checked
    assert all(given == count for kind, given, count in world["runs"] if kind == "check")


def test_files_are_written_from_the_last_levelling_pass_made(tmp_path):
    """The entry a file is written from: the ladder's until the first levelling pass has made one from it, then
    each pass's in turn; an entry made anew (another polygon) is written from itself until it is levelled."""
    from tools.knotdata import coordinates

    def stored(entry, path):
        coordinates.tighten.write_bytes(path, json.dumps(entry).encode())
        return entry

    base = {"knot": "K12a1", "key": coordinates.entry_key("K12a1"), "ok": True, "source": "tight", "stage_key": None,
            "vertices": 64, "ropelength": 58.0, "points": poly(58.0, 64).tolist()}
    coordinates.write_entry(base, tmp_path)
    assert coordinates.entries(["K12a1"], tmp_path)["K12a1"] == base
    first = stored(dict(base, vertices=96, ropelength=54.0, points=poly(54.0, 96).tolist(), level=[{"pass": 0}]),
                   coordinates.level_path("K12a1", base, tmp_path))
    assert coordinates.levelled("K12a1", base, tmp_path) == (first, False)  # above 53 on 96: the fine pass is next
    assert coordinates.entries(["K12a1"], tmp_path)["K12a1"] == first
    second = stored(dict(first, vertices=144, ropelength=53.2, points=poly(53.2, 144).tolist(),
                         level=[{"pass": 0}, {"pass": 1}]), coordinates.level_path("K12a1", first, tmp_path))
    assert coordinates.levelled("K12a1", base, tmp_path) == (second, False)  # near 53 on 144: on at 192
    third = stored(dict(second, vertices=192, ropelength=52.9, points=poly(52.9, 192).tolist(),
                        level=[{"pass": 0}, {"pass": 1}, {"pass": 3}]), coordinates.level_path("K12a1", second, tmp_path))
    assert coordinates.levelled("K12a1", base, tmp_path) == (third, True)
    assert coordinates.entries(["K12a1"], tmp_path)["K12a1"] == third
    assert len({coordinates.level_key("K12a1", e) for e in (base, first, dict(base, points=first["points"]))}) == 3
    again = dict(base, points=poly(57.0, 64).tolist())
    coordinates.write_entry(again, tmp_path)
    assert coordinates.entries(["K12a1"], tmp_path)["K12a1"] == again


LADDER_ROAD = {"vertices": 144, "steps": 9000, "reason": "levelled", "start": "road"}


@pytest.mark.parametrize("passes,ending", [
    ([[("levelled", True, 3e-4)]], "levelled off: 15 calls lowered L/D by less than 0.1 %; 10 further calls of the "
                                   "road lower L/D by 0.03 %"),
    ([[("levelled", False, -1e-4)]], "levelled off: 15 calls lowered L/D by less than 0.1 %; 10 further calls of the "
                                     "road lower L/D by 0.00 %"),
    ([[("stalled", True, 0.02), ("stalled", True, 0.013)]], "jammed: a call stalled and no respacing holds the tube; "
                                                           "not levelled: 10 further calls of the road lower L/D by "
                                                           "1.30 %"),
    ([[("max_calls", True, 0.001)], [("levelled", False, 0.001)]], "stopped at the road's cap of 500 calls; 10 further "
                                                                  "calls of the road lower L/D by 0.10 %"),
    ([[("levelled", False, None)]], "levelled off: 15 calls lowered L/D by less than 0.1 %; not levelled: the road "
                                    "gave no polygon of 96 or more vertices that verifies"),
], ids=["levelled", "kept", "jammed, not levelled", "fine pass kept", "nothing verified"])
def test_report_says_why_a_levelled_files_last_round_ended(passes, ending):
    """passes: per pass its legs (why the road ended, taken, the gain of the check after it or None)."""
    from tools.knotdata import coordinates

    level = []
    for legs in passes:
        facts = [dict({"reason": why, "taken": taken, "calls": 20}, **({} if gain is None else {"check": {"gain": gain}}))
                 for why, taken, gain in legs]
        level.append({"legs": facts, "levelled": legs[-1][2] is not None and legs[-1][2] < coordinates.CHECK_GAIN})
    entry = {"source": "tight", "tightening": {"rounds": [LADDER_ROAD]}, "level": level}
    assert coordinates.ending(entry) == ending


# K12n176: a 48-vertex file taken to 96; K12a765: on to 144 in the fine pass; K12n600: kept as it was
@pytest.mark.parametrize("name", ["K12n176", "K12a765", "K12n600"])
def test_levelling_reproduces_the_committed_entries_bit_for_bit(name):
    """Each levelling pass made again from the entry before it and the stage cache gives its committed entry."""
    pytest.importorskip("snappy")
    from tools.knotdata import coordinates

    entry = coordinates.read_entry(name, coordinates.CACHE)
    final, done = coordinates.levelled(name, entry, coordinates.CACHE)
    assert done and "level" in final
    while coordinates.next_pass(entry) is not None:
        fresh = coordinates.level(name, entry)
        committed = json.loads(coordinates.level_path(name, entry, coordinates.CACHE).read_text(encoding="utf-8"))
        assert json.loads(json.dumps(fresh)) == committed
        entry = committed
    assert entry == final


@pytest.mark.parametrize("ident", ["12n176", "12n742"])
def test_a_levelled_file_is_lowered_by_less_than_one_percent_by_ten_more_calls(native, ident):
    """The levelled criterion on the file as committed: ten calls of the README's road at its own count, from
    its numbers, get no lower than 99 % of its L/D, measured here (the skip from the report, far pairs the
    skip leaves out counted as in the tube test above)."""
    from tolvane import tightening

    pts = points((FOLDER / f"{ident}.txt").read_text(encoding="ascii"))
    skip = int(report_rows()[ident][3].split(", ")[1])
    i, j = far_pairs(pts, 1.0)
    diameter = min(2.0 * native.resolved_tube_analyze(pts.tolist(), skip).thickness_rad,
                   float(segment_gaps(pts, i, j).min()) if len(i) else np.inf)
    ratio = float(np.linalg.norm(np.roll(pts, -1, axis=0) - pts, axis=1).sum()) / diameter
    road = tightening.tighten_road(pts, len(pts), max_calls=10)
    assert len(road.calls) == 10
    assert min(call.ropelength for call in road.calls) >= 0.99 * ratio


CHECK_STATED = re.compile(r"10 further calls of the road lower L/D by (\d+\.\d\d) %$")


def test_every_file_is_levelled_and_the_one_its_row_says_is_lowered_most_agrees(native):
    """Every row of the report says the file is levelled; the file the ten further calls lowered most is
    run so again here, by the README's road from its numbers, without the tools' caches, and must agree."""
    from tolvane import tightening

    rows = report_rows()
    stated = {ident: CHECK_STATED.search(cells[-1]) for ident, cells in rows.items()}
    assert [ident for ident, found in stated.items() if found is None or "not levelled" in found.string] == []
    ident = max(stated, key=lambda k: float(stated[k].group(1)))
    gain = float(stated[ident].group(1))
    assert gain < 1.0
    road = tightening.tighten_road(points((FOLDER / f"{ident}.txt").read_text(encoding="ascii")), max_calls=10)
    least = min([road.start_ropelength] + [call.ropelength for call in road.calls])
    # the row's L/D has two decimals: 0.005 of some 50, and the gain its own two
    assert 100.0 * max(0.0, 1.0 - least / float(rows[ident][4])) == pytest.approx(gain, abs=0.03)


@pytest.mark.parametrize("ladders,written,taken", [
    # the least round of each ladder that kept the knot goes along the road; the least file is taken
    ([[(90.0, False), (59.6, False)], [(50.4, False)]], (49.1, 144), [False, True, True]),
    ([[(59.6, False)], [(50.0, True)]], (51.0, 144), [False, True]),
    # where every such ladder lost the knot, the file stays as it is, checked
    ([[(50.0, True)], [(40.0, True)]], (85.0, 144), [False]),
], ids=["least of two", "one lost", "all lost"])
def test_a_file_levelled_above_the_goal_for_every_file_starts_afresh_from_other_diagrams(levelling, ladders, written,
                                                                                        taken):
    coordinates, world = levelling
    world["ladders"] = ladders
    world["road"].update({(85.0, 144): (85.0, 144, "levelled"), (59.6, 144): (51.0, 144, "levelled"),
                          (50.4, 144): (49.1, 144, "levelled")})
    world["check"].update({85.0: 85.0, 51.0: 50.99, 49.1: 49.09})
    made = {"vertices": 144, "ropelength": 85.0, "points": poly(85.0, 144).tolist()}
    while coordinates.next_pass(made) is not None:
        made = coordinates.level("K12n53", made)
    assert [facts["pass"] for facts in made["level"]] == [0, 2]  # 144 vertices already: no fine pass
    assert (made["ropelength"], made["vertices"]) == written
    assert [leg["taken"] for facts in made["level"] for leg in facts["legs"]] == taken
    assert made["level"][-1]["levelled"]
    assert [leg.get("word") for leg in made["level"][-1]["legs"]] == [[i] for i, l in enumerate(ladders)
                                                                      if not all(lost for _, lost in l)]


def test_other_diagrams_braid_words_close_up_to_the_table_knot():
    """Each word's closure has the table entry's exterior (snappy), and none is a rotation of the table
    diagram's own word (those are the ladder's starts)."""
    snappy = pytest.importorskip("snappy")
    from tools.knotdata import curves

    own = curves.braid_word("K12n53")
    words = curves.other_braid_words("K12n53", 2)
    assert len(words) == 2 and len(words[0]) <= len(words[1])
    table = snappy.Link("K12n53").exterior()
    for word in words:
        assert all(tuple(own[r:] + own[:r]) != word for r in range(len(own)))
        assert snappy.Link(braid_closure=list(word)).exterior().is_isometric_to(table)
