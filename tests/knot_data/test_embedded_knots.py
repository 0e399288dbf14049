"""The compiled-in knot map and load_embedded_knot_block, checked against resources/knot_fseries."""

from __future__ import annotations

from pathlib import Path

import pytest

RESOURCE_DIR = Path(__file__).resolve().parents[2] / "resources" / "knot_fseries"
RESOURCE_FILES = {p.name[len("knot.") : -len(".fseries")]: p for p in sorted(RESOURCE_DIR.glob("knot.*.fseries"))}


def test_map_equals_resource_folder_byte_for_byte(native):
    files = native.get_embedded_knot_files()
    assert set(files) == set(RESOURCE_FILES)
    for knot_id, path in RESOURCE_FILES.items():
        assert files[knot_id].encode("utf-8") == path.read_bytes(), knot_id


def test_keys_iterate_in_byte_order(native):
    keys = list(native.get_embedded_knot_files())
    assert keys == sorted(keys, key=lambda k: k.encode("utf-8"))


def test_calls_share_nothing(native):
    first = native.get_embedded_knot_files()
    reference = dict(first)
    first["3_1"] = "changed"
    first.pop("1_1")
    assert native.get_embedded_knot_files() == reference


def test_non_ascii_text_reads_back_as_characters(native):
    files = native.get_embedded_knot_files()
    non_ascii = {k: p.read_bytes() for k, p in RESOURCE_FILES.items() if not p.read_bytes().isascii()}
    assert non_ascii, "no resource text holds a non-ASCII character"
    for knot_id, data in non_ascii.items():
        text = files[knot_id]
        assert text == data.decode("utf-8")
        assert len(text) < len(data)  # multi-byte characters read as one character each


@pytest.mark.parametrize("knot_id", sorted(RESOURCE_FILES))
def test_load_embedded_knot_block_gives_largest_block(native, knot_id):
    blocks = native.parse_fseries_from_string(RESOURCE_FILES[knot_id].read_text(encoding="utf-8"))
    index = native.index_of_largest_block(blocks)
    assert index >= 0, "every resource text yields a block"
    expected = blocks[index]
    block = native.load_embedded_knot_block(knot_id)
    assert block.header == expected.header
    for field in ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z"):
        assert getattr(block, field) == getattr(expected, field)
        assert len(getattr(block, field)) == len(block.a_x)


def test_load_embedded_knot_block_returns_separate_blocks(native):
    first = native.load_embedded_knot_block("3_1")
    second = native.load_embedded_knot_block("3_1")
    first.a_x = []
    first.header = "changed"
    assert second.header != "changed" and second.a_x


def test_unit_circle_and_trefoil_resources(native):
    circle = native.load_embedded_knot_block("1_1")
    assert (circle.a_x, circle.b_x, circle.a_y, circle.b_y, circle.a_z, circle.b_z) == (
        [1.0], [0.0], [0.0], [1.0], [0.0], [0.0]
    )
    trefoil = native.load_embedded_knot_block("3_1")
    assert trefoil.header == "Knot 3_1 (trefoil knot)"


@pytest.mark.parametrize(
    "knot_id",
    ["3_2", "3_1 ", " 3_1", "knot.3_1", "3_1.fseries", "knot.3_1.fseries", "KNOT.3_1", ""],
    ids=["unknown", "trailing-blank", "leading-blank", "prefix", "suffix", "file-name", "upper-case", "empty"],
)
def test_unknown_id_raises(native, knot_id):
    with pytest.raises(RuntimeError) as err:
        native.load_embedded_knot_block(knot_id)
    assert str(err.value) == "Embedded knot id not found: " + knot_id


def test_upper_case_ids_are_not_keys(native):
    files = native.get_embedded_knot_files()
    assert all(k.upper() == k or k.upper() not in files for k in files)
