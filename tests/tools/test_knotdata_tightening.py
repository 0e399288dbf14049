"""The tightening stage of tools/knotdata, its cache, the mirror-image check and the dense tube check."""

from __future__ import annotations

import math

import numpy as np
import pytest

from gauss_reference import gauss_sum
from tools.knotdata import build, chirality, construct, curves, geometry, thickness, tighten

snappy = pytest.importorskip("snappy")


def torus_trefoil(count: int) -> np.ndarray:
    """((2 + cos 3t) cos 2t, (2 + cos 3t) sin 2t, sin 3t): the negative (left-handed) trefoil, writhe -3.5
    (`test_pd_code_crossings_have_the_handedness_of_the_curve`), as the table's own 3_1."""
    t = np.arange(count) * (2.0 * np.pi / count)
    return geometry.fourier_eval(construct.torus_rows(2, 3), t)


# --- Jones polynomial and mirror image -------------------------------------------------------------

@pytest.mark.parametrize("name,mirror,jones", [
    # all crossings negative in the table's diagram: the left-handed trefoil
    ("3_1", False, "-t^-4 + t^-3 + t^-1"),
    ("3_1", True, "t + t^3 - t^4"),
    ("4_1", False, "t^-2 - t^-1 + 1 - t + t^2"),
    ("5_1", True, "t^2 + t^4 - t^5 + t^6 - t^7"),
    ("10_124", False, "t^4 + t^6 - t^10"),  # the torus knot T(3,5)
], ids=["left trefoil", "right trefoil", "figure-eight", "T(2,5)", "T(3,5)"])
def test_jones_polynomial_of_table_diagrams(name, mirror, jones):
    link = snappy.Link(name)
    link = link.mirror() if mirror else link
    assert chirality.jones_text(chirality.diagram_invariant(link)) == jones


def test_jones_polynomial_is_the_same_for_unsimplified_projections():
    from tools.knotdata import verify

    # raw projections of one curve have different crossing counts and writhes; Reidemeister moves
    # change the bracket and the writhe together, so the normalised bracket must not move
    trefoil = torus_trefoil(600)
    counts, jones = set(), set()
    for seed in range(1, 12):
        code = verify.pd_code([trefoil], verify.rotation(seed))
        if code is None:
            continue
        link = snappy.Link(code)
        counts.add(len(link.crossings))
        jones.add(chirality.jones_text(chirality.diagram_invariant(link)))
    assert len(counts) > 1 and max(counts) > 3
    assert jones == {"-t^-4 + t^-3 + t^-1"}


def hopf(turn: float) -> list[np.ndarray]:
    """A unit circle in z = 0 turning counter-clockwise seen from +z, and one in y = 0 through its centre
    that crosses the disc downwards (turn = +1) or upwards (turn = -1): linking number -1 or +1."""
    t = np.arange(96) * (2.0 * np.pi / 96)
    return [np.stack([np.cos(t), np.sin(t), 0.0 * t], axis=1),
            np.stack([1.0 + np.cos(t), 0.0 * t, turn * np.sin(t)], axis=1)]


@pytest.mark.parametrize("turn", [1.0, -1.0], ids=["down", "up"])
def test_pd_code_linking_number_is_gauss_s(turn):
    """spherogram's linking number of the PD code read from a projection is the Gauss integral."""
    from tools.knotdata import verify

    a, b = hopf(turn)
    expected = gauss_sum(a, b)
    assert abs(abs(expected) - 1.0) < 1e-2
    codes = [c for c in (verify.pd_code([a, b], verify.rotation(seed)) for seed in range(1, 6)) if c is not None]
    assert codes and all(snappy.Link(code).linking_number() == round(expected) for code in codes)


@pytest.mark.parametrize("word", [[1, 1, 1], [-1] * 5, [1, 2] * 4, [-1, -2] * 5], ids=str)
def test_braid_lift_gives_its_letters_handedness(word):
    """A positive letter lifts to a positive crossing, as in spherogram's own closure of the word."""
    pts = construct.braid_closure(word)[0]
    assert np.sign(gauss_sum(pts, pts)) == np.sign(word[0])
    assert {c.sign for c in snappy.Link(braid_closure=word).crossings} == {int(np.sign(word[0]))}


@pytest.mark.parametrize("polygon", [
    lambda: torus_trefoil(600),
    lambda: torus_trefoil(600) * np.array([1.0, 1.0, -1.0]),
    lambda: geometry.fourier_eval(construct.torus_rows(2, 5), np.arange(800) * (2.0 * np.pi / 800)),
    lambda: construct.braid_closure([1, 1, 1])[0],
    lambda: construct.braid_closure([-1, -1, -1, -1, -1])[0],
    lambda: construct.braid_closure([1, 2] * 4)[0],  # T(3,4), a positive 3-braid
], ids=["torus trefoil", "its reflection", "torus T(2,5)", "braid s1^3", "braid s1^-5", "braid (s1 s2)^4"])
def test_pd_code_crossings_have_the_handedness_of_the_curve(polygon):
    """Every crossing of the simplified diagram of a curve with crossings of one handedness has the sign of
    the curve's writhe (summed here, not by the library) in spherogram's convention; positive letters of a
    braid word lift to positive crossings, as in spherogram's own closures."""
    from tools.knotdata import verify

    pts = polygon()
    writhe = gauss_sum(pts, pts)
    assert abs(writhe) > 2.0
    code = next(c for c in (verify.pd_code([pts], verify.rotation(seed)) for seed in range(1, 20)) if c is not None)
    link = snappy.Link(code)
    link.simplify("global")
    assert link.crossings and {c.sign for c in link.crossings} == {int(np.sign(writhe))}


@pytest.mark.parametrize("name,expected", [
    ("3_1", {False: "table", True: "mirror"}),
    ("4_1", {False: "amphichiral", True: "amphichiral"}),
    ("8_17", {False: "amphichiral", True: "amphichiral"}),  # negative amphichiral: its mirror is its reverse
    # chiral, but with a symmetric Jones polynomial: decided by the orientation of the exterior isometry
    ("9_42", {False: "table", True: "mirror"}),
    ("K12a669", {False: "table", True: "mirror"}),
], ids=["trefoil", "figure-eight", "8_17", "9_42", "K12a669"])
def test_mirror_verdict_against_the_table_diagram(name, expected):
    table = snappy.Link(name)
    for mirror in (False, True):
        diagram = snappy.Link(name)
        assert chirality.compare(diagram.mirror() if mirror else diagram, table)["verdict"] == expected[mirror]


def test_mirror_image_of_a_curve_flips_with_the_reflection():
    from tools.knotdata import verify

    rows = [(construct.torus_rows(2, 3), np.zeros(3))]
    table = snappy.Link("3_1")  # left-handed, as the torus formula
    assert verify.mirror_image(curves.sample(rows), table)["verdict"] == "table"
    assert verify.mirror_image(curves.sample(curves.mirror(rows)), table)["verdict"] == "mirror"


def test_symmetric_jones_polynomial_without_a_geometric_exterior_is_undecided(monkeypatch):
    """A symmetric Jones polynomial says nothing of chirality: where no triangulation of the curve's
    exterior is geometric, the isometry search cannot be trusted and the knot is not called amphichiral."""

    class Flat:
        randomized = 0

        def solution_type(self):
            return "contains negatively oriented tetrahedra"

        def copy(self):
            return self

        def randomize(self):
            Flat.randomized += 1

    diagram = snappy.Link("9_42")
    monkeypatch.setattr(diagram, "exterior", lambda: Flat())
    verdict = chirality.compare(diagram, snappy.Link("9_42"))
    assert verdict["verdict"] == "undecided" and Flat.randomized > 1


class TableExterior:
    """The table entry's exterior as a triangulation whose solution is not geometric, kept by `copy` while
    `geometric_copy` is False: the isometry search never receives it (it is no Manifold), only its retries."""

    def __init__(self, name: str, geometric_copy: bool):
        self.exterior, self.geometric_copy, self.randomized = snappy.Link(name).exterior(), geometric_copy, 0

    def solution_type(self):
        return "contains negatively oriented tetrahedra"

    def copy(self):
        return self.exterior.copy() if self.geometric_copy else self

    def randomize(self):
        self.randomized += 1


@pytest.mark.parametrize("geometric_copy,expected", [(False, "undecided"), (True, "table")],
                         ids=["never-geometric", "geometric-on-retry"])
def test_the_table_entrys_exterior_is_retried_until_geometric(monkeypatch, geometric_copy, expected):
    """The isometry search is complete only on geometric solutions of both exteriors: a table entry's
    triangulation that is not geometric is randomised and tried again, never searched, and a knot none of
    whose tries is geometric stays undecided. 9_42 is chiral with a symmetric Jones polynomial, so only the
    search decides it."""
    table = snappy.Link("9_42")
    ref = TableExterior("9_42", geometric_copy)
    monkeypatch.setattr(table, "exterior", lambda: ref)
    assert chirality.compare(snappy.Link("9_42"), table)["verdict"] == expected
    assert ref.randomized == (0 if geometric_copy else 8)


def test_bracket_refuses_diagrams_too_large_for_the_state_sum():
    with pytest.raises(ValueError, match="too many"):
        chirality.kauffman_bracket([(1, 2, 3, 4)] * (chirality.MAX_BRACKET_CROSSINGS + 1))


# --- bounds ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("name,bound", [
    ("3_1", 16.6), ("4_1", 21.6), ("5_2", 4.25 + 4.20 * 5), ("9_42", 4.25 + 4.20 * 9),
    ("K11n1", None), ("15a331", None), ("K12a1202", None),
], ids=lambda v: str(v))
def test_rope_bound(name, bound):
    assert build.rope_bound(name) == (pytest.approx(bound) if bound else None)


# --- the stage and its cache -----------------------------------------------------------------------

@pytest.fixture
def small_rounds(monkeypatch):
    """Short rounds so the stage runs in about a second; the mechanics are those of the full rounds."""
    monkeypatch.setattr(tighten, "FIRST_MAX_STEPS", 200)
    monkeypatch.setitem(tighten.MAX_STEPS, 36, 100)
    return (24, 36)


def test_stage_tightens_and_holds_the_tube(native, tmp_path, small_rounds):
    start = torus_trefoil(300)
    st = tighten.stage("3_1", start, rounds=small_rounds, cache_dir=tmp_path)
    pts = st["points"]
    assert len(pts) == small_rounds[-1]
    tube = native.resolved_tube_analyze(pts.tolist(), st["skip"])
    # each round rescales to thickness 1/2 and the tightener holds at least 0.999 of what it starts from
    assert 0.4995 <= tube.thickness_rad <= 0.5 * (1 + 1e-9)
    assert tube.ropelength_diam == pytest.approx(st["ropelength"], rel=1e-12)
    # the start (the torus trefoil, L/D about 19.2 as a smooth curve) gets tighter, and no trefoil
    # polygon has L/D below 4 pi (each of its loops needs a full turn of curvature at radius D/2 or more)
    assert 4 * math.pi < st["ropelength"] < st["rounds"][0]["start_ropelength"]
    assert [r["vertices"] for r in st["rounds"]] == list(small_rounds)


def test_stage_cache_resumes_and_reads_back_bit_for_bit(tmp_path, small_rounds):
    start = torus_trefoil(300)
    first = tighten.stage("3_1", start, rounds=small_rounds[:1], cache_dir=tmp_path)
    assert len(list(tmp_path.glob("*.json"))) == 1
    whole = tighten.stage("3_1", start, rounds=small_rounds, cache_dir=tmp_path)
    # the first round was read, not repeated: its facts are the cached ones, and one entry was added
    assert whole["rounds"][0] == first["rounds"][0]
    assert len(list(tmp_path.glob("*.json"))) == 2
    again = tighten.stage("3_1", start, rounds=small_rounds, cache_dir=tmp_path, compute=False)
    assert again["points"].tobytes() == whole["points"].tobytes()
    assert tighten.stage("3_1", start * 1.001, rounds=small_rounds, cache_dir=tmp_path, compute=False) is None
    assert not list(tmp_path.glob("*.tmp"))


def test_stage_stops_where_a_round_loses_the_knot(tmp_path, small_rounds):
    start = torus_trefoil(300)
    calls = []

    def accept(points):
        # stands for an identification: the start (length about 32) passes, a tightened round does not
        calls.append(len(points))
        return geometry.polygon_length(points) > 25.0

    st = tighten.stage("3_1", start, rounds=small_rounds, accept=accept, cache_dir=tmp_path)
    assert st["lost"] and len(st["rounds"]) == 1 and st["rounds"][0]["lost"]
    assert calls == [24, 24]  # the first polygon, then the round's result; the second round never ran
    again = tighten.stage("3_1", start, rounds=small_rounds, accept=accept, cache_dir=tmp_path, compute=False)
    assert again["lost"] and calls == [24, 24]


def test_road_is_cached_and_reads_back_bit_for_bit(native, tmp_path, monkeypatch):
    """The road (tolvane.tightening.tighten_road) from a tight polygon: its facts, its cache entry read back
    to the bit, and a start of its own for any other polygon."""
    monkeypatch.setattr(tighten, "ROAD_MAX_CALLS", 3)
    monkeypatch.setattr(tighten, "ROAD_VERTICES", (24, 36))
    start = torus_trefoil(48)
    seen = []

    def accept(points):
        seen.append(len(points))
        return True

    went = tighten.road("3_1", start, accept=accept, cache_dir=tmp_path)
    fact = went["fact"]
    assert (fact["calls"], fact["reason"], fact["vertices"], seen) == (3, "max_calls", 36, [36])
    assert not went["lost"] and went["ropelength"] == fact["ropelength"] < fact["start_ropelength"]
    tube = native.resolved_tube_analyze(went["points"], went["skip"])
    assert tube.ropelength_diam == pytest.approx(went["ropelength"], rel=1e-12)
    again = tighten.road("3_1", start, cache_dir=tmp_path, compute=False)
    assert again["points"].tobytes() == went["points"].tobytes() and again["fact"] == fact
    assert tighten.road("3_1", start * 1.001, cache_dir=tmp_path, compute=False) is None
    assert tighten.road_key("3_1", start) != tighten.road_key("5_1", start)
    other = tighten.road("3_1", np.roll(start, 5, axis=0), accept=lambda pts: False, cache_dir=tmp_path)
    assert other["lost"] and len(list(tmp_path.glob("*.json"))) == 2


def test_levelling_road_is_cached_apart_from_the_ladders_road(native, tmp_path):
    """The levelling stage's road (tighten_road with its defaults, at most `max_calls` calls): its least L/D
    from the respaced start on, its polygon read back to the bit, its key apart from the ladder's roads, and
    no polygon kept where the road got no lower than `keep_below` (a check that passes)."""
    start = torus_trefoil(48)
    went = tighten.level_road("3_1", start, 36, max_calls=3, cache_dir=tmp_path)
    fact = went["fact"]
    assert (fact["calls"], fact["reason"], fact["vertices"]) == (3, "max_calls", 36)
    # the torus trefoil (L/D about 19.2 smooth) gets tighter from its respaced start
    assert went["ropelength"] <= fact["least"] < fact["start_ropelength"]
    tube = native.resolved_tube_analyze(went["points"], went["skip"])
    assert tube.ropelength_diam == pytest.approx(went["ropelength"], rel=1e-12)
    again = tighten.level_road("3_1", start, 36, max_calls=3, cache_dir=tmp_path, compute=False)
    assert again["points"].tobytes() == went["points"].tobytes() and again["fact"] == fact
    assert tighten.level_road("3_1", start * 1.001, 36, max_calls=3, cache_dir=tmp_path, compute=False) is None
    keys = {tighten.level_key("3_1", start, 36, 3), tighten.level_key("3_1", start, 36, 4),
            tighten.level_key("3_1", start, 48, 3), tighten.level_key("5_1", start, 36, 3),
            tighten.road_key("3_1", start, 36)}
    assert len(keys) == 5
    passed = tighten.level_road("3_1", start, 36, max_calls=3, keep_below=fact["least"], cache_dir=tmp_path / "b")
    assert passed["points"] is None and {k: v for k, v in passed["fact"].items() if k != "seconds"} == \
        {k: v for k, v in fact.items() if k != "seconds"}


@pytest.mark.parametrize("change,same", [
    (lambda p: np.nextafter(p, np.inf), True),  # last-bit differences of the relaxation still find the entry
    (lambda p: np.where(p == 0.0, -0.0, p), True),
    (lambda p: p * (1 + 1e-6), False),
    (lambda p: np.roll(p, 1, axis=0), False),  # another first vertex is another start
], ids=["last bits", "negative zeros", "scaled", "rolled"])
def test_round_key_follows_the_start_to_ten_digits(change, same):
    start = torus_trefoil(120)
    assert (tighten.round_key("3_1", start, (48,)) == tighten.round_key("3_1", change(start), (48,))) is same


def test_round_key_depends_on_knot_and_rounds():
    start = torus_trefoil(120)
    keys = {tighten.round_key("3_1", start, (48,)), tighten.round_key("3_1", start, (48, 96)),
            tighten.round_key("5_1", start, (48,))}
    assert len(keys) == 3


def test_first_round_is_the_coarsest_count_that_is_still_the_knot():
    start = torus_trefoil(1000)
    assert len(tighten.first_polygon(start, None)) == tighten.FIRST_COUNTS[0]
    assert len(tighten.first_polygon(start, lambda pts: len(pts) >= 100)) == 128
    assert len(tighten.first_polygon(start, lambda pts: False)) == 1000
    assert len(tighten.first_polygon(start, lambda pts: True, least=24)) == 24


def test_opening_close_approaches_keeps_the_knot():
    from tools.knotdata import verify

    # a closed braid whose strands pass 0.02 above and below each other at its three crossings
    flat = construct.braid_closure([1, 1, 1], points_per_letter=6, height=0.01)[0]
    mean_edge = np.linalg.norm(geometry.edge_vectors(flat), axis=1).mean()
    assert geometry.min_nonlocal_segment_distance(flat, 2) < 0.05 * mean_edge
    opened = tighten.open_close_approaches(flat)
    assert geometry.min_nonlocal_segment_distance(opened, 2) >= tighten.OPEN_TARGET * mean_edge * (1 - 1e-9)
    assert verify.identify([opened], "3_1", "torus:2,3")["ok"]
    # nothing to open: the very same polygon back
    round_one = torus_trefoil(120)
    assert tighten.open_close_approaches(round_one).tobytes() == round_one.tobytes()


def test_identify_refuses_a_candidate_whose_exterior_has_no_structure_found(monkeypatch):
    """The kernel can find no hyperbolic structure on a candidate's exterior (a ValueError from its
    volume): that candidate is not identified, and a batch of hours goes on."""
    snappy = pytest.importorskip("snappy")
    from tools.knotdata import verify

    class NoStructure:
        def volume(self):
            raise ValueError("Solution type is: no solution found")

    monkeypatch.setattr(snappy.Link, "exterior", lambda self: NoStructure())
    monkeypatch.setattr(verify, "_isometric", lambda ext, ref: False)
    found = verify.identify([torus_trefoil(120)], "4_1", "hyperbolic")
    assert not found["ok"] and found["check"].endswith("to the exterior of 4_1 (no volume found)")


def test_write_bytes_replaces_whole_files_only(tmp_path, monkeypatch):
    path = tmp_path / "entry.json"
    tighten.write_bytes(path, b"old")

    def broken_replace(src, dst):
        raise OSError("disk full")

    monkeypatch.setattr(tighten.os, "replace", broken_replace)
    with pytest.raises(OSError):
        tighten.write_bytes(path, b"new")
    assert path.read_bytes() == b"old"
    assert [p.name for p in tmp_path.iterdir()] == ["entry.json"]


# --- dense tube check ------------------------------------------------------------------------------

@pytest.mark.parametrize("curves_,stated,expected", [
    ([(np.array([[0.5, 0, 0, 0.5, 0, 0]]), np.zeros(3))], 1.0, 1.0),  # circle of radius 1/2: D = 1
    ([(np.array([[0.5, 0, 0, 0.5, 0, 0]]), np.zeros(3))], 1.1, 1.0 / 1.1),  # an overstated D is caught
    # the tight Hopf link: every point of one circle is 1 from the other circle
    ([(np.array([[1.0, 0, 0, 1.0, 0, 0]]), np.zeros(3)),
      (np.array([[1.0, 0, 0, 0, 0, 1.0]]), np.array([1.0, 0, 0]))], 1.0, 1.0),
    # two circles of radius 1/2 whose centres are 1.5 apart: 0.5 between them
    ([(np.array([[0.5, 0, 0, 0.5, 0, 0]]), np.zeros(3)),
      (np.array([[0.5, 0, 0, 0.5, 0, 0]]), np.array([1.5, 0, 0]))], 1.0, 0.5),
], ids=["circle", "overstated", "Hopf", "close circles"])
def test_dense_check_measures_the_stated_diameter(curves_, stated, expected):
    got = thickness.dense_check(curves_, stated, samples=1024)
    # a 1024-gon inscribed in the circle: minrad and chords within 1e-5 of the smooth values
    assert got["polygon"] == pytest.approx(expected, rel=1e-4)
    assert got["smooth"] == pytest.approx(expected, rel=1e-4)


def test_hopf_block_is_the_tight_hopf_link():
    from tools.knotdata import ideal

    block = ideal.hopf_block("L2a1")
    assert block["ok"]
    measured = curves.measure(block["curves"])
    assert measured["L"] == pytest.approx(4 * math.pi, rel=1e-12)
    assert block["L"] / block["D"] == pytest.approx(4 * math.pi)


# --- replacing resources/ as a whole ---------------------------------------------------------------

def _tree(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.fixture
def data_root(tmp_path, monkeypatch):
    """A checkout holding one old file in each generated folder and an old report."""
    from tools.knotdata import __main__ as cli

    root = tmp_path / "checkout"
    for base in cli.GENERATED + ("tools/knotdata",):
        (root / base).mkdir(parents=True)
    for base in cli.GENERATED:
        (root / base / "stale.txt").write_bytes(b"old " + base.encode())
    (root / "tools/knotdata" / cli.REPORT_NAME).write_bytes(b"old report")
    monkeypatch.setattr(cli, "ROOT", root)
    return root


def _fake_generate(fail_after=None):
    def generate(out, workers):
        for k, rel in enumerate(("knot_fseries/knot.3_1.fseries", "ideal/ideal.txt", "knotplot/k/k.xml")):
            if k == fail_after:
                raise KeyboardInterrupt
            tighten.write_bytes(out / "resources" / rel, b"new " + rel.encode())
        tighten.write_bytes(out / "tools/knotdata/verification_report.md", b"new report")
    return generate


@pytest.mark.parametrize("fail_after", [0, 1, 2], ids=["before-any", "after-one", "after-two"])
def test_a_cut_run_leaves_the_old_data(data_root, monkeypatch, fail_after):
    from tools.knotdata import __main__ as cli

    before = _tree(data_root)
    monkeypatch.setattr(cli, "generate", _fake_generate(fail_after))
    with pytest.raises(KeyboardInterrupt):
        cli.main(["--workers", "1"])
    assert _tree(data_root) == before  # no staging folder left behind either


def test_a_finished_run_replaces_the_data_whole(data_root, monkeypatch):
    from tools.knotdata import __main__ as cli

    monkeypatch.setattr(cli, "generate", _fake_generate())
    assert cli.main(["--workers", "1"]) == 0
    assert _tree(data_root) == {
        "resources/knot_fseries/knot.3_1.fseries": b"new knot_fseries/knot.3_1.fseries",
        "resources/ideal/ideal.txt": b"new ideal/ideal.txt",
        "resources/knotplot/k/k.xml": b"new knotplot/k/k.xml",
        "tools/knotdata/verification_report.md": b"new report",
    }


def test_a_failed_swap_puts_back_what_was_swapped(data_root, monkeypatch, tmp_path):
    from tools.knotdata import __main__ as cli

    staging = tmp_path / "staging"
    _fake_generate()(staging, 1)
    before = _tree(data_root)
    real_replace, calls = cli.os.replace, []

    def replace_failing_on_the_second_folder(src, dst):
        calls.append(dst)
        if len(calls) == 4:  # old ideal/ moved aside, the new one fails to move in
            raise OSError("cross-device link")
        real_replace(src, dst)

    monkeypatch.setattr(cli.os, "replace", replace_failing_on_the_second_folder)
    with pytest.raises(OSError):
        cli.install(staging, data_root)
    assert _tree(data_root) == before
