"""The twelve-crossing coordinate files looked up by id from Python, against the resource folder."""

from __future__ import annotations

from pathlib import Path

import pytest

FOLDER = Path(__file__).resolve().parents[2] / "resources" / "ideal" / "ideal_12_data"
# both families, both ends of each range, the plain-decimal files, and some between
SAMPLE = ["12a1", "12a2", "12a457", "12a880", "12a999", "12a1000", "12a1288",
          "12n1", "12n73", "12n300", "12n799", "12n888"]


@pytest.mark.parametrize("ident", SAMPLE)
def test_lookup_by_id_returns_the_file(native, ident):
    path = FOLDER / f"{ident}.txt"
    if not path.exists():
        pytest.skip("left out of the data; tools/knotdata/coordinate_report.md says why")
    expected = path.read_bytes().decode("ascii")
    assert native.load_embedded_ideal_text(f"{ident}.txt") == expected
    assert native.load_embedded_ideal_text(f"ideal/ideal_12_data/{ident}.txt") == expected


@pytest.mark.parametrize("name", ["12a0.txt", "12a1289.txt", "12n889.txt", "12a01.txt"])
def test_ids_outside_the_table_are_not_found(native, raises_exactly, name):
    with raises_exactly(RuntimeError, f"Embedded ideal text not found: {name}"):
        native.load_embedded_ideal_text(name)


def test_store_holds_the_coordinate_files_of_the_table(native):
    keys = [k for k in native.get_embedded_ideal_files() if k.startswith("ideal/ideal_12_data/")]
    table = {f"12a{k}" for k in range(1, 1289)} | {f"12n{k}" for k in range(1, 889)}
    held = {k.rsplit("/", 1)[1][: -len(".txt")] for k in keys}
    assert held <= table and len(held) >= 0.99 * len(table)
