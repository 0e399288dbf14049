"""The compiled-in ideal-file store against the resource folder it is built from."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

RESOURCES = Path(__file__).resolve().parents[2] / "resources"
PACK_BUDGET = 400_000


def _resource_files() -> dict[str, bytes]:
    paths = [p for p in (RESOURCES / "ideal").glob("*") if p.is_file()]
    paths += [p for p in (RESOURCES / "ideal" / "ideal_12_data").glob("*") if p.is_file()]
    paths += [p for p in (RESOURCES / "knotplot").rglob("*") if p.is_file()]
    return {
        p.relative_to(RESOURCES).as_posix(): p.read_bytes() for p in paths if not p.name.startswith(".")
    }


@pytest.fixture(scope="module")
def embedded(native):
    return native.get_embedded_ideal_files()


def test_store_equals_resource_folder_byte_for_byte(embedded):
    expected = _resource_files()
    assert sorted(embedded) == sorted(expected)
    for key, data in expected.items():
        assert embedded[key].encode("utf-8") == data, key


def test_a_file_larger_than_a_pack_is_rebuilt_whole(embedded):
    # Guards that the data keeps exercising pieces appended across packs.
    large = [key for key, text in embedded.items() if len(text) > PACK_BUDGET]
    assert large
    for key in large:
        assert embedded[key].encode("utf-8") == (RESOURCES / key).read_bytes()


def test_keys_iterate_in_bytewise_order(embedded):
    keys = list(embedded)
    assert keys == sorted(keys, key=os.fsencode)
    assert keys[0] == "ideal/ideal.txt"


def test_every_call_builds_a_fresh_map(native, embedded):
    first = native.get_embedded_ideal_files()
    first["ideal/ideal.txt"] = ""
    first["extra"] = "x"
    assert native.get_embedded_ideal_files() == embedded


def test_doc_string(native):
    assert native.get_embedded_ideal_files.__doc__.endswith(
        "Return embedded ideal*.txt resources as {relative_name: content}.\n"
    )
