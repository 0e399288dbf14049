"""The README's road from a curve to its knot ("Identifying a curve"): pd_from_curve rows, nugatory crossings
dropped, a Dowker-Thistlethwaite code for spherogram, and the same module as the volume bridge. Every
compiled-in knot and a sample of the coordinate files decode within seconds and are the knot snappy's own
tables hold (isometric exteriors; torus knots by their group; the unknot by having no crossing left)."""

from __future__ import annotations

import ast
import re
import signal
import sys
import types
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("snappy")
pytest.importorskip("spherogram")

import snappy  # noqa: E402 - after the extras are known to be there
from pd_identification import TORUS_EXPONENTS, is_torus_knot_exterior  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SECONDS_PER_CURVE = 20  # each decodes in well under a second; a stalled decoder must fail, not hang the suite


@pytest.fixture(scope="module")
def road():
    """The README snippet's module text (as a module) and its helpers, without running its demonstration."""
    text = (ROOT / "README.md").read_text()
    (code,) = [c for c in re.findall(r"^```python\n(.*?)^```$", text, flags=re.S | re.M) if "IDENTIFY = " in c]
    tree = ast.parse(code)
    definitions = [node for node in tree.body if isinstance(node, (ast.Import, ast.ImportFrom, ast.FunctionDef))
                   or (isinstance(node, ast.Assign) and ast.unparse(node.targets[0]) == "IDENTIFY")]
    namespace: dict = {}
    exec(compile(ast.Module(body=definitions, type_ignores=[]), "README: identifying a curve", "exec"), namespace)
    module = types.ModuleType("readme_identify")
    exec(namespace["IDENTIFY"], module.__dict__)
    return types.SimpleNamespace(module=module, rows_of=namespace["rows_of"], fourier_curve=namespace["fourier_curve"])


def table_knot(knot_id):
    """The table knot a compiled-in id stands for, by snappy's name: "4_1z" -> "4_1", "12a_1202" -> "K12a1202",
    database "9:1:3" -> "9_3"; "0_1" for the unknot."""
    special = {"1_1": "0_1", "15331": "15a331", "K11a1": "K11a1", "11:1:1": "K11a1", "11:1:2": "K11a3"}
    if knot_id in special:
        return special[knot_id]
    if m := re.match(r"12a_(\d+)", knot_id):
        return f"K12a{m[1]}"
    if m := re.fullmatch(r"(\d+):1:(\d+)", knot_id):
        return "0_1" if m[1] == "0" else f"{m[1]}_{m[2]}"
    return re.match(r"\d+_\d+", knot_id)[0]


class Stalled(Exception):
    pass


def within_seconds(call, seconds=SECONDS_PER_CURVE):
    def stalled(signum, frame):
        raise Stalled

    previous = signal.signal(signal.SIGALRM, stalled)
    signal.alarm(seconds)
    try:
        return call()
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def is_the_knot(road, curve, name):
    link = within_seconds(lambda: road.module.link_from_pd(road.rows_of(curve)))
    if name == "0_1":
        return link is None
    if link is None:
        return False
    exterior = link.exterior()
    if name in TORUS_EXPONENTS:
        return is_torus_knot_exterior(exterior, TORUS_EXPONENTS[name])
    return exterior.is_isometric_to(snappy.Manifold(name))


def test_every_fourier_series_knot(native, road):
    ids = native.get_embedded_knot_files()
    wrong = [k for k in ids if not is_the_knot(road, road.fourier_curve(k), table_knot(k))]
    assert len(ids) > 70 and wrong == []


def test_every_database_knot(native, road):
    samples = np.linspace(0.0, 2.0 * np.pi, 400, endpoint=False)
    checked, wrong = set(), []
    for name in ("ideal.txt", "ideal_short.txt", "ideal_favorites.txt"):
        for block in native.parse_embedded_ideal_txt(name):
            if len(block.components) != 1 or block.id in checked:
                continue
            checked.add(block.id)
            curve = np.array(native.evaluate_ideal_ab_components(block, samples)[0])
            if not is_the_knot(road, curve, table_knot(block.id)):
                wrong.append(block.id)
    assert len(checked) > 80 and wrong == []


def test_a_sample_of_the_coordinate_files(native, road):
    files = native.get_embedded_ideal_files()
    names = sorted(k for k in files if "/ideal_12_data/" in k)
    # Every 16th file, and 12n1, whose rows hung the decoder without the nugatory crossings dropped.
    sample = sorted(set(names[::16]) | {"ideal/ideal_12_data/12n1.txt"})
    wrong = [k for k in sample
             if not is_the_knot(road, np.loadtxt(files[k].splitlines()), "K" + k.rsplit("/", 1)[1][:-4])]
    assert len(sample) > 100 and wrong == []


def rows(*crossings):
    """pd_from_curve rows of crossings given as (under passage, over passage); the code reads only those."""
    return [[0, 0, under, over] for under, over in crossings]


@pytest.mark.parametrize(
    ("pd", "code"),
    [(rows((1, 4), (3, 6), (5, 2)), [-4, -6, -2]),
     (rows((1, 2), (3, 6), (5, 8), (7, 4)), [-4, -6, -2]),
     (rows((1, 4), (2, 3)), []),
     (rows((1, 4), (3, 6), (5, 2), (8, 7)), [-4, -6, -2])],
    ids=["alternating-trefoil", "kink-before-it", "curl-inside-a-curl", "kink-after-it"],
)
def test_the_code_drops_exactly_the_nugatory_crossings(road, pd, code):
    # A crossing whose two passages no other crossing separates is nugatory; the curl inside a curl leaves the
    # outer one nugatory only once the inner one is gone. What is left is renumbered 1 .. 2M in order.
    assert road.module.dt_code(pd) == code


def test_the_volume_bridge_reads_the_unknot_and_a_hyperbolic_knot(native, road, monkeypatch):
    monkeypatch.setitem(sys.modules, "zuv_hypvol_no_deps", road.module)
    assert native.hyperbolic_volume_from_pd(road.rows_of(road.fourier_curve("1_1"))) == 0.0
    volume = native.hyperbolic_volume_from_pd(road.rows_of(road.fourier_curve("8_6")))
    assert volume == pytest.approx(float(snappy.Manifold("8_6").volume()), abs=1e-9)
