"""The .fseries embedding generator: its source compiles and gives back every
byte of every file under its id, NUL included."""

from __future__ import annotations

import os

from tools.embed import embed_knot_files


def test_generated_map_compiles_and_rebuilds_every_byte(tmp_path, dump_generated_store):
    files = {
        "3_1": bytes(range(256)) + b"\\0\"??=\n\x017\t" * 3,
        "\u00e9_2": "% Unicode id\n1 2 3 4 5 6\n".encode(),
        "empty": b"",
    }
    for key, data in files.items():
        (tmp_path / f"knot.{key}.fseries").write_bytes(data)
    source = tmp_path / "out" / "embedded.cpp"
    paths = [str(p) for p in sorted(tmp_path.glob("knot.*.fseries"))]
    assert embed_knot_files.main(["embed", str(source), *paths]) == 0
    assert dump_generated_store([source], "core/knot_data/embedded_knots.hpp", "get_embedded_knot_files") == files


def test_unchanged_output_is_left_untouched(tmp_path):
    (tmp_path / "knot.3_1.fseries").write_bytes(b"1 2 3 4 5 6\n")
    source = tmp_path / "embedded.cpp"
    argv = ["embed", str(source), str(tmp_path / "knot.3_1.fseries")]
    embed_knot_files.main(argv)
    os.utime(source, ns=(0, 0))
    embed_knot_files.main(argv)
    assert source.stat().st_mtime_ns == 0
