"""The generator of the compiled-in ideal-file store: cutting, packing, order,
escaping and its refusal of NUL bytes."""

from __future__ import annotations

from pathlib import Path

import pytest

from tools.ideal_store import generate_ideal_store


@pytest.fixture(scope="module")
def gen():
    return generate_ideal_store


K = 120_000


@pytest.mark.parametrize(
    ("size", "expected"),
    [
        (1, [(0, 1, True)]),
        (K, [(0, K, True)]),
        (K + 1, [(0, K, True), (K, 1, False)]),
        (2 * K, [(0, K, True), (K, K, False)]),
        (0, [(0, 0, True)]),  # an empty file still gets its key
    ],
    ids=["one-byte", "exactly-one-piece", "one-byte-over", "two-full-pieces", "empty"],
)
def test_cut_pieces(gen, size, expected):
    assert [(p.offset, p.length, p.first) for p in gen.cut_pieces("f", size)] == expected


@pytest.mark.parametrize(
    ("files", "expected"),
    [
        pytest.param(
            [("a", 3 * K), ("b", 40_000), ("c", 1)],
            [
                [("a", 0, K, True), ("a", K, K, False), ("a", 2 * K, K, False), ("b", 0, 40_000, True)],
                [("c", 0, 1, True)],
            ],
            id="pack-filled-exactly-to-budget",
        ),
        pytest.param(
            [("a", 3 * K), ("b", 40_001)],
            [
                [("a", 0, K, True), ("a", K, K, False), ("a", 2 * K, K, False)],
                [("b", 0, 40_001, True)],
            ],
            id="piece-over-budget-opens-next-pack",
        ),
        pytest.param(
            [("a", 2 * K + 10_000), ("b", 2 * K)],
            [
                [("a", 0, K, True), ("a", K, K, False), ("a", 2 * K, 10_000, False), ("b", 0, K, True)],
                [("b", K, K, False)],
            ],
            id="file-ends-inside-pack-next-file-follows",
        ),
        pytest.param(
            [("a", 4 * K)],
            [
                [("a", 0, K, True), ("a", K, K, False), ("a", 2 * K, K, False)],
                [("a", 3 * K, K, False)],
            ],
            id="file-spans-packs",
        ),
        pytest.param([], [], id="no-files"),
    ],
)
def test_plan_packs(gen, files, expected):
    packs = gen.plan_packs(files)
    assert [[(p.key, p.offset, p.length, p.first) for p in pack] for pack in packs] == expected
    assert all(sum(p.length for p in pack) <= gen.PACK_BUDGET for pack in packs)


def _write(path: Path, data: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def test_generation_order_is_ideal_then_coordinates_then_knot_xml(gen, tmp_path):
    for key in [
        "knotplot/torus_2.3/torus_2.3_ab.xml",
        "knotplot/knot_3.1/knot_3.1_ab.xml",
        "ideal/ideal_12_data/12n1.txt",
        "ideal/ideal_12_data/12a10.txt",
        "ideal/ideal_12_data/12a1.txt",
        "ideal/ideal_12_data/12a999.txt",
        "ideal/ideal_short.txt",
        "ideal/idealLinks.txt",
        "ideal/ideal.txt",
        "ideal/.ideal.txt.swp",
        "README.md",
    ]:
        _write(tmp_path / key, b"x")
    assert [key for key, _ in gen.list_resource_files(tmp_path)] == [
        "ideal/ideal.txt",
        "ideal/idealLinks.txt",
        "ideal/ideal_short.txt",
        "ideal/ideal_12_data/12a1.txt",
        "ideal/ideal_12_data/12a10.txt",
        "ideal/ideal_12_data/12a999.txt",
        "ideal/ideal_12_data/12n1.txt",
        "knotplot/knot_3.1/knot_3.1_ab.xml",
        "knotplot/torus_2.3/torus_2.3_ab.xml",
    ]


def test_nul_byte_fails_with_clear_message(gen, tmp_path, capsys):
    _write(tmp_path / "res" / "ideal" / "ideal.txt", b"<DATA>\0</DATA>")
    assert gen.main(["--resource-dir", str(tmp_path / "res"), "--output-dir", str(tmp_path / "out")]) == 1
    message = capsys.readouterr().err
    assert "ideal.txt: NUL byte at offset 6" in message
    assert not (tmp_path / "out").exists()


def test_pack_count_mismatch_asks_to_reconfigure(gen, tmp_path, capsys):
    _write(tmp_path / "res" / "ideal" / "ideal.txt", b"x")
    argv = ["--resource-dir", str(tmp_path / "res"), "--output-dir", str(tmp_path / "out"), "--expect-packs", "2"]
    assert gen.main(argv) == 1
    assert "give 1 packs, the build was configured for 2; re-run CMake" in capsys.readouterr().err


def test_generated_store_compiles_and_rebuilds_every_byte(gen, tmp_path, dump_generated_store):
    """Every byte value but NUL, escapes that could merge with what follows, a
    file spanning three packs and an empty file survive the C++ compiler."""
    all_bytes = bytes(range(1, 256))
    files = {
        "ideal/ideal.txt": (all_bytes + b"\\1\"??=?\n\x017\t") * 4000,  # ~1 MB: spans packs
        "ideal/ideal_short.txt": b"",
        "ideal/ideal_12_data/12a1.txt": b" 1.685555e+00 5.759430e-02 1.884525e+00\n",
        "knotplot/torus_2.3/torus_2.3_ab.xml": b'<AB Id="3:1:1">\n</AB>\n',
    }
    for key, data in files.items():
        _write(tmp_path / "res" / key, data)
    out = tmp_path / "out"
    assert gen.main(["--resource-dir", str(tmp_path / "res"), "--output-dir", str(out)]) == 0
    assert len(gen.plan_packs([(k, len(v)) for k, v in files.items()])) >= 3

    dumped = dump_generated_store(sorted(out.glob("*.cpp")), "core/knot_data/embedded_ideal_files.hpp",
                                  "get_embedded_ideal_files")
    assert dumped == files
