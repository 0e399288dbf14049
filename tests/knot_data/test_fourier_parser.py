"""The .fseries reader: line kinds, headers, rows and block boundaries."""

from __future__ import annotations

import pytest

ROW_A = "1 2 3 4 5 6"
ROW_B = "0.5 -1e-3 +2 0 0 7.25"
VALUES_A = (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
VALUES_B = (0.5, -1e-3, 2.0, 0.0, 0.0, 7.25)
ZERO = (0.0,) * 6


def summary(blocks):
    """(header, rows) per block, rows as six-tuples a_x, b_x, a_y, b_y, a_z, b_z."""
    return [(b.header, list(zip(b.a_x, b.b_x, b.a_y, b.b_y, b.a_z, b.b_z))) for b in blocks]


def lines(*items: str) -> str:
    return "\n".join(items) + "\n"


CASES = [
    pytest.param("", [], id="empty-text"),
    pytest.param(lines("% one", "", "% two", "   "), [], id="headers-and-blanks-only"),
    pytest.param(lines(ROW_A, ROW_B), [("", [VALUES_A, VALUES_B])], id="rows-without-header"),
    pytest.param(lines("% first", "", "% second", ROW_A), [("second", [VALUES_A])], id="two-headers-last-wins"),
    pytest.param(lines("% only", "", ROW_A), [("only", [VALUES_A])], id="header-survives-blank"),
    pytest.param(lines(ROW_A, "", ROW_B), [("", [VALUES_A]), ("", [VALUES_B])], id="blank-splits-blocks"),
    pytest.param(
        lines("% head", ROW_A, " % indented comment", ROW_B),
        [("head", [VALUES_A, VALUES_B])],
        id="indented-percent-is-ignored",
    ),
    pytest.param(
        lines(ROW_A, "% next", ROW_B), [("", [VALUES_A]), ("next", [VALUES_B])], id="header-closes-block"
    ),
    pytest.param(lines("%", ROW_A), [("", [VALUES_A])], id="bare-percent-empty-header"),
    pytest.param(lines("% \t  Knot  3_1 \t ", ROW_A), [("Knot  3_1", [VALUES_A])], id="header-blanks-trimmed"),
    pytest.param(lines("1 2 3", "4 5 6"), [], id="three-column-rows-skipped"),
    pytest.param(lines(ROW_A + " 99"), [("", [VALUES_A])], id="seven-numbers-take-six"),
    pytest.param(lines(ROW_A + " trailing words"), [("", [VALUES_A])], id="text-after-six-numbers"),
    pytest.param(lines("1, 2, 3, 4, 5, 6", ROW_B), [("", [VALUES_B])], id="comma-row-skipped"),
    pytest.param(lines("1 2 x 4 5 6", ROW_B), [("", [VALUES_B])], id="word-among-six-skipped"),
    pytest.param(lines("% head", "0 0 0 0 0 0", ROW_A), [("head", [ZERO, VALUES_A])], id="zero-first-row-counts"),
    pytest.param("% head\n" + ROW_A, [("head", [VALUES_A])], id="last-line-without-lf"),
    pytest.param(lines("\t" + ROW_A + " \t"), [("", [VALUES_A])], id="surrounding-white-space"),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_parse_fseries_from_string(native, text, expected):
    assert summary(native.parse_fseries_from_string(text)) == expected


@pytest.mark.parametrize("text, expected", CASES)
def test_crlf_reads_like_lf(native, text, expected):
    assert summary(native.parse_fseries_from_string(text.replace("\n", "\r\n"))) == expected


def test_file_reader_matches_string_reader(native, tmp_path):
    text = lines("% a", ROW_A, "", "% b", ROW_B, ROW_A) + "% trailing"
    path = tmp_path / "knot.x.fseries"
    path.write_bytes(text.encode())
    assert summary(native.parse_fseries_multi(str(path))) == summary(native.parse_fseries_from_string(text))


def test_missing_file_gives_no_blocks(native, tmp_path):
    assert native.parse_fseries_multi(str(tmp_path / "absent.fseries")) == []


def _block(native, harmonics: int):
    block = native.FourierBlock()
    block.a_x = [1.0] * harmonics
    return block


@pytest.mark.parametrize(
    "sizes, expected",
    [
        pytest.param([], -1, id="empty"),
        pytest.param([12, 20, 20], 1, id="first-of-equal-longest"),
        pytest.param([20, 12, 20], 0, id="first-wins"),
        pytest.param([0, 0], 0, id="all-empty"),
        pytest.param([3, 5, 4], 1, id="middle"),
    ],
)
def test_index_of_largest_block(native, sizes, expected):
    assert native.index_of_largest_block([_block(native, n) for n in sizes]) == expected


def test_index_of_largest_block_of_parsed_text(native):
    text = lines(*([ROW_A] * 20), "", *([ROW_B] * 20), "", *([ROW_A] * 12))
    blocks = native.parse_fseries_from_string(text)
    assert [len(b.a_x) for b in blocks] == [20, 20, 12]
    assert native.index_of_largest_block(blocks) == 0


def test_fourier_block_defaults_and_list_fields_are_copies(native):
    block = native.FourierBlock()
    assert block.header == ""
    assert [block.a_x, block.b_x, block.a_y, block.b_y, block.a_z, block.b_z] == [[]] * 6
    block.a_x = [1.0, 2.0]
    block.a_x.append(3.0)  # changes the returned copy only
    assert block.a_x == [1.0, 2.0]
