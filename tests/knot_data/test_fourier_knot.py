"""The fourier_knot instance form and knot loading (load_all_knots, LoadedKnot)."""

from __future__ import annotations

import math

import numpy as np
import pytest

ROW = "1 0 0 1 0 0"  # the unit circle
TREFOIL_TEXT = "% trefoil\n0 1 1 0 0 0\n0 2 -2 0 0 0\n0 0 0 0 0 -1\n"


@pytest.fixture
def write(tmp_path):
    def _write(name: str, text: str) -> str:
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode())
        return str(path)

    return _write


def harmonic_counts(knot):
    return [len(b.a_x) for b in knot.blocks]


# --- states and errors -----------------------------------------------------------


def test_new_object_is_empty(native):
    knot = native.fourier_knot()
    assert knot.blocks == [] and knot.points == []
    assert knot.activeBlock.a_x == [] and knot.activeBlock.header == ""


def test_errors_leave_state_unchanged(native, write):
    knot = native.fourier_knot()
    with pytest.raises(RuntimeError) as err:
        knot.selectMaxHarmonics()
    assert str(err.value) == "No Fourier blocks loaded"
    knot.points = [[1.0, 2.0, 3.0]]
    with pytest.raises(RuntimeError) as err:
        knot.reconstruct(10)
    assert str(err.value) == "No active Fourier block selected"
    assert knot.points == [[1.0, 2.0, 3.0]]


def test_load_blocks_of_missing_file_empties_blocks(native, write, tmp_path):
    knot = native.fourier_knot()
    knot.loadBlocks(write("k.fseries", ROW))
    missing = str(tmp_path / "missing.fseries")
    with pytest.raises(RuntimeError) as err:
        knot.loadBlocks(missing)
    assert str(err.value) == "Cannot open file: " + missing
    assert knot.blocks == []


@pytest.mark.parametrize(
    "text, counts",
    [
        pytest.param(f"{ROW}\n{ROW}\n{ROW}", [3], id="rows-without-separators"),
        pytest.param(f"{ROW}\n\n\n{ROW}\n{ROW}\n", [1, 2], id="two-blank-lines-no-empty-block"),
        pytest.param(f"% a\n{ROW}\n% b\n{ROW}\n", [1, 1], id="percent-closes"),
        pytest.param(f"{ROW}\n1 2 3 4 5\n1 2 3 4 5 6 7\n", [1], id="five-and-seven-numbers-skipped"),
        pytest.param(f"{ROW} word\n", [1], id="six-numbers-then-word"),
        pytest.param(f"{ROW}\r\n{ROW}\r\n\r\n{ROW}\r\n", [3], id="crlf-lone-cr-does-not-close"),
        pytest.param(f"{ROW}\n   \n  % indented\n{ROW}\n", [2], id="blank-or-indented-line-does-not-close"),
    ],
)
def test_load_blocks(native, write, text, counts):
    knot = native.fourier_knot()
    knot.loadBlocks(write("k.fseries", text))
    assert harmonic_counts(knot) == counts
    assert all(b.header == "" for b in knot.blocks)


def test_select_max_harmonics_takes_first_longest(native, write):
    text = "1 0 0 1 0 0\n" * 3 + "\n" + "2 0 0 2 0 0\n" * 5 + "\n" + "3 0 0 3 0 0\n" * 5
    knot = native.fourier_knot()
    knot.loadBlocks(write("k.fseries", text))
    knot.selectMaxHarmonics()
    assert knot.activeBlock.a_x == [2.0] * 5


def test_reconstruct_samples_the_open_grid(native, write):
    knot = native.fourier_knot()
    knot.loadBlocks(write("k.fseries", TREFOIL_TEXT))
    knot.selectMaxHarmonics()
    knot.reconstruct(7)
    s = [(2 * math.pi / 7) * i for i in range(7)]
    assert knot.points == native.evaluate_fourier_block(knot.activeBlock, s)
    knot.reconstruct(0)
    assert knot.points == []


def test_reconstruct_refuses_negative_and_unbounded_counts(native, unit_circle):
    knot = native.fourier_knot()
    knot.activeBlock = unit_circle
    with pytest.raises(TypeError):
        knot.reconstruct(-1)
    with pytest.raises(ValueError) as err:
        knot.reconstruct(2**40)
    assert str(err.value) == "reconstruct: sample count exceeds the limit of 16777216 samples"


def test_reconstruct_reads_short_sequences_as_zero(native, unit_circle):
    knot = native.fourier_knot()
    block = unit_circle
    block.a_x = [1.0, 0.5]  # the other sequences hold one element
    knot.activeBlock = block
    knot.reconstruct(4)
    s = [(2 * math.pi / 4) * i for i in range(4)]
    padded = native.FourierBlock()
    padded.a_x, padded.b_x, padded.a_y, padded.b_y, padded.a_z, padded.b_z = (
        [1.0, 0.5], [0.0, 0.0], [0.0, 0.0], [1.0, 0.0], [0.0, 0.0], [0.0, 0.0]
    )
    assert knot.points == native.evaluate_fourier_block(padded, s)


def test_blocks_read_as_copies_and_active_block_as_reference(native, write):
    knot = native.fourier_knot()
    knot.loadBlocks(write("k.fseries", TREFOIL_TEXT))
    held = knot.blocks[0]
    held.a_x = []
    assert len(knot.blocks[0].a_x) == 3  # the element was a copy
    knot.blocks = []
    assert held.a_x == []  # and stays valid after the list is replaced
    knot.activeBlock.header = "renamed"
    assert knot.activeBlock.header == "renamed"


def test_methods_take_no_keyword_arguments(native):
    with pytest.raises(TypeError):
        native.fourier_knot().loadBlocks(path="x")


# --- load_all_knots ----------------------------------------------------------------


@pytest.mark.parametrize(
    "relative, name",
    [
        pytest.param("data/knot.3_1.fseries", ".3_1", id="prefix-dot-stays"),
        pytest.param("KNOT4_1.txt", "4_1", id="upper-case-knot"),
        pytest.param("my.knotty.file", "my.ty", id="inner-knot"),
        pytest.param("dir/.fseries", "", id="empty-name"),
        pytest.param("plain", "plain", id="no-dot"),
    ],
)
def test_load_all_knots_names(native, write, relative, name):
    (knot,) = native.load_all_knots([write(relative, TREFOIL_TEXT)], 8)
    assert knot.name == name


def test_load_all_knots_backslash_name(native, write):
    (knot,) = native.load_all_knots([write("C:\\knots\\Trefoil.fseries", TREFOIL_TEXT)], 8)
    assert knot.name == "Trefoil"


def test_load_all_knots_keeps_order_and_skips_failures(native, write, tmp_path):
    paths = [write("a.fseries", TREFOIL_TEXT), str(tmp_path / "missing"), write("e.fseries", "% none\n"),
             write("b.fseries", ROW)]
    assert [k.name for k in native.load_all_knots(paths, 8)] == ["a", "b"]
    assert native.load_all_knots(paths, 0) == []


def test_loaded_points_are_centred_with_closing_repeat(native, write):
    (knot,) = native.load_all_knots([write("t.fseries", TREFOIL_TEXT)], 101)
    points = knot.get_points_array()
    assert points.shape == (101, 3)
    # s spans [0, 2*pi] inclusive: the last point repeats the first up to rounding.
    np.testing.assert_allclose(points[-1], points[0], atol=1e-14)
    np.testing.assert_allclose(points.mean(axis=0), 0.0, atol=1e-14)
    s = np.arange(101) * (2 * math.pi) / 100
    raw = np.array(native.evaluate_fourier_block(native.parse_fseries_from_string(TREFOIL_TEXT)[0], s))
    np.testing.assert_allclose(points, raw - raw.mean(axis=0), atol=1e-14)
    curvature = knot.get_curvature_array()
    assert curvature.shape == (101,)
    # The repeated point sits next to the first and last vertex, so their curvature is ~0.
    assert curvature[0] < 1e-3 and curvature[-1] < 1e-3
    assert np.array_equal(curvature, native.compute_curvature(points, 1e-8))


def test_one_sample_takes_s_zero(native, write):
    (knot,) = native.load_all_knots([write("t.fseries", TREFOIL_TEXT)], 1)
    assert knot.points == [[0.0, 0.0, 0.0]]  # one point, centred on itself
    assert knot.curvature == [0.0]


def test_negative_sample_count(native, write, tmp_path):
    assert native.load_all_knots([str(tmp_path / "missing")], -1) == []
    with pytest.raises(ValueError):
        native.load_all_knots([write("t.fseries", TREFOIL_TEXT)], -1)


def test_sample_count_beyond_the_limit_is_refused(native, write, tmp_path):
    # Checked only for a path that holds a block, like the negative count.
    assert native.load_all_knots([str(tmp_path / "missing")], 2**24 + 1) == []
    with pytest.raises(ValueError) as err:
        native.load_all_knots([write("t.fseries", TREFOIL_TEXT)], 2**24 + 1)
    assert str(err.value) == "load_knot: sample count exceeds the limit of 16777216 samples"


def test_loaded_knot_arrays_are_copies_and_fields_read_only(native, write):
    (knot,) = native.load_all_knots([write("t.fseries", TREFOIL_TEXT)], 16)
    points = knot.get_points_array()
    points[:] = 0.0
    assert knot.get_points_array().any()
    with pytest.raises(AttributeError):
        knot.name = "x"
    with pytest.raises(TypeError):
        native.LoadedKnot()
