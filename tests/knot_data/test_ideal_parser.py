"""The ideal-database reader, block selection, header text and component evaluation."""

from __future__ import annotations

import locale
import shutil
import subprocess
import sys

import numpy as np
import pytest

FIELDS = ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z")


def coeff(k, a, b, i_attr=None):
    i_text = i_attr if i_attr is not None else f"{k:3d}"
    return f'<Coeff I="{i_text}" A="{a}" B="{b}" />'


def ab(attrs, body, tag="AB"):
    return f"<{tag} {attrs}>\n{body}\n</{tag}>\n"


ROW1 = coeff(1, " 1.000000, 0.000000, 0.000000", " 0.000000, 1.000000, 0.000000")
UNKNOT = ab('Id="0:1:1" Conway="0" L="6.283185" D=" 1.000000"', ROW1)


def rows_of(component):
    """(component_index, A0, B0, [(a_x, b_x, a_y, b_y, a_z, b_z) per harmonic])."""
    f = component.fourier
    return (component.component_index, component.A0, component.B0, list(zip(*(getattr(f, n) for n in FIELDS))))


def summary(block):
    return (block.id, block.conway, block.L, block.D, block.n, block.source_tag, [rows_of(c) for c in block.components])


def single(native, text):
    (block,) = native.parse_ideal_dovrel_from_string(text)
    return block


# --- the first block of the database, read whole -------------------------------


def test_unknot_block(native):
    block = single(native, UNKNOT)
    assert (block.id, block.conway, block.L, block.D, block.n, block.source_tag) == (
        "0:1:1", "0", 6.283185, 1.0, 1, "AB"
    )
    (component,) = block.components
    assert rows_of(component) == (1, [0.0] * 3, [0.0] * 3, [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)])
    assert component.fourier.header == "% ideal component"
    assert [getattr(block.fourier, n) for n in FIELDS] == [getattr(component.fourier, n) for n in FIELDS]
    assert block.fourier.header == "% ideal component"


# --- opening-tag attributes --------------------------------------------------------


@pytest.mark.parametrize(
    "attrs, expected",
    [
        pytest.param('Id="3:1:1" Conway="3" L="16.371637" D=" 1.000000"', ("3:1:1", "3", 16.371637, 1.0, 1), id="plain"),
        pytest.param('ID="a" CONWAY="c" l="2" d="3" N="4"', ("a", "c", 2.0, 3.0, 4), id="upper-and-lower-names"),
        pytest.param('XId="x" Id="y" XL="9" L="2" DD="7" Xn="5"', ("y", "", 2.0, 0.0, 1), id="whole-names-only"),
        pytest.param('Id="first" Id="second"', ("first", "", 0.0, 0.0, 1), id="first-occurrence"),
        pytest.param('Id="" Conway="" L="" D="" n=""', ("", "", 0.0, 0.0, 1), id="empty-values"),
        pytest.param('L="abc" D="1.0xyz" n="abc"', ("", "", 0.0, 1.0, 1), id="unreadable-values"),
        pytest.param('L="1e999"', ("", "", 0.0, 0.0, 1), id="out-of-range-length"),
        pytest.param('Id=" spaced " Conway=" 2 2 1,2 1 1,2"', (" spaced ", " 2 2 1,2 1 1,2", 0.0, 0.0, 1), id="verbatim"),
        # The tag ends at the first ">", so the Conway value loses its closing quote.
        pytest.param('Id="k" Conway="x>y"', ("k", "", 0.0, 0.0, 1), id="tag-ends-at-first-gt"),
    ],
)
def test_opening_tag_attributes(native, attrs, expected):
    block = single(native, ab(attrs, ROW1))
    assert (block.id, block.conway, block.L, block.D, block.n) == expected


@pytest.mark.parametrize(
    "value, length",
    [
        ("16.371637", 16.371637), (" \t2.5 ", 2.5), (".5", 0.5), ("+2.", 2.0), ("-.5e-1x", -0.05), ("1e", 1.0),
        ("1e+", 1.0), ("3E2", 300.0), (".", 0.0), ("+-1", 0.0), ("1e-400", 0.0), ("-1e999", 0.0),
        # Only decimal numbers are read: no hexadecimal, infinity or NaN.
        ("0x10", 0.0), ("inf", 0.0), ("nan", 0.0),
        # Blanks up to the value's end: the scan for the number stops at the end.
        (" \t ", 0.0),
    ],
)
def test_length_reads_the_leading_decimal_number(native, value, length):
    assert single(native, ab(f'L="{value}"', ROW1)).L == length


@pytest.fixture
def decimal_comma_locale(tmp_path, monkeypatch):
    """LC_NUMERIC switched to a locale whose decimal point is a comma, for the test's duration."""
    localedef = shutil.which("localedef")
    if localedef is None:
        pytest.skip("localedef is not available")
    source = tmp_path / "comma.def"
    source.write_text('LC_NUMERIC\ndecimal_point "<U002C>"\nthousands_sep ""\ngrouping -1\nEND LC_NUMERIC\n')
    # -c: a definition of LC_NUMERIC alone is incomplete, which localedef only warns about.
    subprocess.run([localedef, "-c", "-i", str(source), "-f", "ANSI_X3.4-1968", str(tmp_path / "comma")],
                   capture_output=True, check=False)
    monkeypatch.setenv("LOCPATH", str(tmp_path))
    previous = locale.setlocale(locale.LC_NUMERIC)
    try:
        locale.setlocale(locale.LC_NUMERIC, "comma")
    except locale.Error:
        pytest.skip("no decimal-comma locale could be built")
    assert locale.localeconv()["decimal_point"] == ","
    yield
    locale.setlocale(locale.LC_NUMERIC, previous)


def test_numbers_ignore_the_numeric_locale(native, decimal_comma_locale):
    block = single(native, ab('Id="k" L="16.371637" D="1,5"', coeff(1, "1.5, 0, 0", "0, 0.25, 0")))
    assert (block.L, block.D) == (16.371637, 1.0)
    assert rows_of(block.components[0])[3] == [(1.5, 0.0, 0.0, 0.25, 0.0, 0.0)]
    assert native.format_ideal_ab_header(block) == 'AB Id="k" Conway="" L="16.371637" D="1.000000" n="1"'


@pytest.mark.parametrize(
    "value, n",
    [("0", 1), ("-3", 1), ("1", 1), ("2", 2), ("3", 3), ("2.5", 2), (" 3 ", 3), ("x", 1), ("99999999999", 1),
     ("9", 9), ("12", 12)],
)
def test_component_count_attribute(native, value, n):
    assert single(native, ab(f'Id="k" n="{value}"', ROW1)).n == n


def test_link_without_n_keeps_n_one(native):
    body = '<Component I="1">' + ROW1 + "</Component><Component I=\"2\">" + ROW1 + "</Component>"
    block = single(native, ab('Id="L2a1" D="1.0"', body))
    assert block.n == 1 and len(block.components) == 2


# --- sections --------------------------------------------------------------------------

ROW2 = coeff(2, "2,0,0", "0,2,0")


@pytest.mark.parametrize(
    "body, indices, harmonics",
    [
        pytest.param(f'<Component I="1" L="3">{ROW1}</Component><Component I=" 2">{ROW2}</Component>', [1, 2], [1, 2],
                     id="component-sections"),
        pytest.param(f'<component i="4">{ROW1}</COMPONENT>', [4], [1], id="component-any-case"),
        pytest.param(f'<Components I="7">{ROW1}</Components>', [1], [1], id="longer-tag-is-no-section"),
        pytest.param(f'<STRING I="1">{ROW1}</STRING>junk<STRING I="2">{ROW2}</STRING>', [1, 2], [1, 2],
                     id="closed-strings"),
        pytest.param(f'<STRING I="1">{ROW1}<STRING I="2">{ROW2}', [1, 2], [1, 2], id="unclosed-strings"),
        pytest.param(f'<STRING I="3">{ROW1}{ROW2}', [3], [2], id="unclosed-to-end"),
        pytest.param(f'<STRING I="1">{ROW1}<STRING I="2">{ROW2}</STRING>', [1, 2], [1, 2],
                     id="unclosed-then-closed"),
        pytest.param(f'<string I="1">{ROW1}</string>', [1], [1], id="lower-string-is-no-section"),
        pytest.param(f'<STRING I="1">{ROW2}</STRING><Component I="5">{ROW1}</Component>', [5], [1],
                     id="components-win-over-strings"),
        pytest.param(f'<STRING>{ROW2}</STRING>', [0], [2], id="section-without-index"),
        # The index is read from the section's own tag, never from the rows behind it.
        pytest.param(f'text before the section <STRING>{ROW2}</STRING>', [0], [2], id="late-section-without-index"),
        pytest.param(f'{ROW1}{ROW2}', [1], [2], id="whole-body"),
        pytest.param("", [1], [0], id="no-rows"),
    ],
)
def test_sections(native, body, indices, harmonics):
    block = single(native, ab('Id="k"', body))
    assert [c.component_index for c in block.components] == indices
    assert [len(c.fourier.a_x) for c in block.components] == harmonics
    assert all(len(getattr(c.fourier, n)) == h for c, h in zip(block.components, harmonics) for n in FIELDS)


@pytest.mark.parametrize("section", ["Component", "STRING"])
def test_a_section_may_open_the_body(native, section):
    # No white space between the block's tag and its first section.
    body = f'<{section} I="1">{ROW1}</{section}><{section} I="2">{ROW2}</{section}>'
    block = single(native, f'<AB Id="k">{body}</AB>')
    assert [(c.component_index, len(c.fourier.a_x)) for c in block.components] == [(1, 1), (2, 2)]


@pytest.mark.parametrize("letter", list("AZaz09_"))
def test_a_tag_name_continued_by_a_word_character_is_no_section(native, letter):
    # Each end of the word-character ranges: <ComponentA ...> is another tag
    # (even before a </Component>), so the whole body is one component with the
    # default index.
    block = single(native, ab('Id="k"', f'<Component{letter} I="7">{ROW1}</Component>'))
    assert [c.component_index for c in block.components] == [1]


# --- rows --------------------------------------------------------------------------------


def only_component(native, body):
    (component,) = single(native, ab('Id="k"', body)).components
    return rows_of(component)


def test_rows_missing_duplicate_and_offsets(native):
    body = "".join([
        coeff(3, "3, 3, 3", "0, 0, 0"),
        coeff(1, "1, 1, 1", "0, 0, 0"),
        coeff(1, "5, 5, 5", "6, 6, 6"),  # the later row of a harmonic wins
        coeff(0, "-1.5, 0, 0", "0, 0.25, 0"),
    ])
    index, a0, b0, rows = only_component(native, body)
    assert (a0, b0) == ([-1.5, 0.0, 0.0], [0.0, 0.25, 0.0])
    assert rows == [(5.0, 6.0, 5.0, 6.0, 5.0, 6.0), (0.0,) * 6, (3.0, 0.0, 3.0, 0.0, 3.0, 0.0)]


@pytest.mark.parametrize(
    "row",
    [
        pytest.param(coeff(1, "1, 2", "0, 0, 0"), id="two-numbers-in-A"),
        pytest.param('<Coeff A="1,2,3" I="1" B="0,0,0" />', id="attribute-order"),
        pytest.param(coeff(1, "1, 2, 3", "0, 0, 0", i_attr="-1"), id="signed-index"),
        pytest.param(coeff(1, "1, 2, 3", "0, 0, 0", i_attr="1 "), id="trailing-blank-in-index"),
        pytest.param('<Coeff I="1" A="" B="0,0,0" />', id="empty-A"),
        pytest.param(coeff(1, "1, x, 3", "0, 0, 0"), id="word-in-A"),
        pytest.param(coeff(65537, "1, 2, 3", "0, 0, 0"), id="harmonic-above-limit"),
        pytest.param('<Coeff I="1"A="1,2,3" B="0,0,0" />', id="no-blank-before-A"),
        # Each needs both '=' and '"': a stray character in the place of either
        # leaves a quoted run that would read as the value.
        pytest.param('<Coeff I="1" A=x1,2,3" B="0,0,0" />', id="A-value-without-opening-quote"),
        pytest.param('<Coeff I="1" A="1,2,3" Bx"0,0,0" />', id="B-without-equals"),
        pytest.param('<Coeff I="1" A="1,2,3" B="0,0,0" /', id="no-closing-gt"),
    ],
)
def test_unreadable_rows_are_skipped(native, row):
    assert only_component(native, row + coeff(2, "7,7,7", "0,0,0"))[3] == [(0.0,) * 6, (7.0, 0.0, 7.0, 0.0, 7.0, 0.0)]


@pytest.mark.parametrize("tail", ['<Coeff I="5', '<Coeff I="  ', '<Coeff I="'], ids=["digits", "blanks", "quote"])
def test_a_row_cut_off_inside_its_index_ends_the_body_unread(native, tail):
    # The body ends inside the index attribute (no newline before "</AB>"),
    # so every scan of the index meets the end of the text.
    (component,) = single(native, f'<AB Id="k">{ROW2}{tail}</AB>').components
    assert rows_of(component)[3] == [(0.0,) * 6, (2.0, 0.0, 0.0, 2.0, 0.0, 0.0)]


@pytest.mark.parametrize(
    "row, expected",
    [
        pytest.param(coeff(1, "-0.000770, 0.000726,-0.386764", "1,2,3"), (-0.00077, 1.0, 0.000726, 2.0, -0.386764, 3.0),
                     id="commas-without-blanks"),
        pytest.param(coeff(1, "1 2 3 4", "5, 6, 7, 8"), (1.0, 5.0, 2.0, 6.0, 3.0, 7.0), id="fourth-number-ignored"),
        pytest.param('<coeff\ti="1"\nA="1,2,3"  b="4,5,6">', (1.0, 4.0, 2.0, 5.0, 3.0, 6.0), id="lower-case-and-white-space"),
        pytest.param('<Coeff I="001" A="1,2,3" B="4,5,6"/>', (1.0, 4.0, 2.0, 5.0, 3.0, 6.0), id="leading-zeros"),
    ],
)
def test_readable_rows(native, row, expected):
    assert only_component(native, row)[3] == [expected]


LONG_ROW = coeff(1, "1," * 200 + "3", "0,0,0", i_attr="4294967296")


@pytest.mark.parametrize(
    "body, message",
    [
        pytest.param(
            coeff(1, "1,2,3", "0,0,0", i_attr="99999999999"),
            'harmonic number I="99999999999" of row <Coeff I="99999999999" A="1,2,3" B="0,0,0" />'
            " is out of range of a 32-bit integer",
            id="harmonic",
        ),
        pytest.param(
            '<Component I="2147483648" L="1">' + ROW1 + "</Component>",
            'component number I="2147483648" of section tag <Component I="2147483648" L="1">'
            " is out of range of a 32-bit integer",
            id="component",
        ),
        pytest.param(
            LONG_ROW,
            f'harmonic number I="4294967296" of row {LONG_ROW[:160]}... is out of range of a 32-bit integer',
            id="long-row-cut-at-160-characters",
        ),
    ],
)
def test_index_beyond_int_range_raises_naming_attribute_and_row(native, body, message):
    with pytest.raises(IndexError) as err:
        single(native, ab('Id="k"', body))
    assert str(err.value) == message


def test_largest_int_index_is_read(native):
    block = single(native, ab('Id="k"', '<Component I="2147483647">' + ROW1 + "</Component>"))
    assert block.components[0].component_index == 2**31 - 1


# --- coefficient storage bounded by the text --------------------------------------------


def kept_harmonics(blocks):
    """Harmonics held by the records: every component's series and each block's copy."""
    return sum(len(b.fourier.a_x) + sum(len(c.fourier.a_x) for c in b.components) for b in blocks)


MEMORY_CHILD = """
import resource
from tolvane import _native

block = '<AB><Coeff I="65536" A="0,0,0" B="0,0,0"></AB>'
text = block * (1_000_000 // len(block))
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limit = size + 512 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
blocks = _native.parse_ideal_dovrel_from_string(text)
kept = sum(len(b.fourier.a_x) + sum(len(c.fourier.a_x) for c in b.components) for b in blocks)
print(len(text), len(blocks), kept)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc and limits the address space")
def test_crafted_high_harmonics_stay_within_a_memory_limit():
    """A megabyte of 46-byte blocks, each asking for harmonic 65536, once asked
    for about 138 GB; now the kept coefficients are bounded by the text size."""
    result = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    size, count, kept = map(int, result.stdout.split())
    assert count == size // 46
    assert 0 < kept <= size + 4096


def test_harmonic_beyond_the_budget_is_skipped_like_an_unreadable_row(native):
    # 4096 harmonics beyond one per byte of text are allowed; the first component
    # is stored twice (its block's copy), so a lone harmonic of 2300 in a
    # 200-byte text does not fit while one of 2000 does.
    text = ab('Id="k"', coeff(2300, "9,9,9", "0,0,0") + coeff(2000, "1,2,3", "0,0,0") + coeff(1, "5,5,5", "0,0,0"))
    assert len(text) < 200
    block = single(native, text)
    assert len(block.fourier.a_x) == 2000
    assert (block.fourier.a_x[0], block.fourier.a_x[1999]) == (5.0, 1.0)
    assert kept_harmonics([block]) == 4000


def test_budget_is_shared_by_the_whole_text(native):
    text = "".join(ab(f'Id="b{k}"', coeff(1000, "1,1,1", "0,0,0")) for k in range(3))
    # Each block keeps 2 * 1000 harmonics; the budget of len(text) + 4096 fits two.
    assert [len(b.fourier.a_x) for b in native.parse_ideal_txt_from_string(text)] == [1000, 1000, 0]


# --- block scan ----------------------------------------------------------------------------


def test_dovrel_order_and_ab_only_reader(native):
    text = (ab('Id="t1"', ROW1, "TL") + ab('Id="h1"', ROW1, "HT") + ab('Id="a1"', ROW1) + ab('Id="h2"', ROW1, "HT")
            + ab('Id="a2"', ROW1))
    blocks = native.parse_ideal_dovrel_from_string(text)
    assert [(b.source_tag, b.id) for b in blocks] == [("AB", "a1"), ("AB", "a2"), ("HT", "h1"), ("HT", "h2"), ("TL", "t1")]
    assert [b.id for b in native.parse_ideal_txt_from_string(text)] == ["a1", "a2"]
    assert native.parse_ideal_txt_from_string(ab('Id="h"', ROW1, "HT")) == []


@pytest.mark.parametrize("text", ["", "no blocks here", '<ab Id="x">' + ROW1 + "</ab>"], ids=["empty", "plain", "lower-tag"])
def test_texts_without_blocks(native, text):
    assert native.parse_ideal_dovrel_from_string(text) == []


def test_unfinished_blocks(native):
    # The last <AB> lacks its closing tag: the blocks before it stay; <HT> is still found.
    text = ab('Id="a"', ROW1) + '<AB Id="b">' + ROW1 + ab('Id="h"', ROW1, "HT")
    assert [(b.source_tag, b.id) for b in native.parse_ideal_dovrel_from_string(text)] == [("AB", "a"), ("HT", "h")]
    # An unclosed block followed by a complete one swallows it: one block, both rows.
    merged = '<AB Id="first" L="1">' + coeff(1, "1,1,1", "0,0,0") + ab('Id="second" L="2"', coeff(2, "2,2,2", "0,0,0"))
    (block,) = native.parse_ideal_txt_from_string(merged)
    assert (block.id, block.L) == ("first", 1.0)
    assert block.fourier.a_x == [1.0, 2.0]


def test_multi_megabyte_block_parses(native):
    """Hand-written scanners: a body of several megabytes cannot exhaust the stack."""
    rows = "\n".join(coeff(k % 250 + 1, f"{k}, 0, 0", "0, 0, 0") for k in range(40000))
    filler = "x" * 3_000_000
    text = (ab('Id="big"', f'<Component I="1">{rows}</Component><Component I="2">{filler}{ROW1}</Component>')
            + ab('Id="strings"', f"<STRING I=\"1\">{filler}" + "<STRING I=\"2\">" * 1000 + ROW1))
    assert len(text) > 6_000_000
    big, strings = native.parse_ideal_txt_from_string(text)
    assert [len(c.fourier.a_x) for c in big.components] == [250, 1]
    assert big.components[0].fourier.a_x[0] == 39750.0  # the last row of harmonic 1 wins
    assert len(strings.components) == 1001
    assert strings.components[-1].fourier.a_x == [1.0]


def test_parse_ideal_txt_multi(native, tmp_path):
    path = tmp_path / "ideal.txt"
    text = "<DATA Title=\"t\">\n" + UNKNOT + ab('Id="h"', ROW1, "HT") + "</DATA>\n"
    path.write_bytes(text.encode())
    assert [summary(b) for b in native.parse_ideal_txt_multi(str(path))] == [
        summary(b) for b in native.parse_ideal_txt_from_string(text)
    ]
    missing = str(tmp_path / "missing.txt")
    with pytest.raises(RuntimeError) as err:
        native.parse_ideal_txt_multi(missing)
    assert str(err.value) == "parse_ideal_txt_multi: cannot open file: " + missing


# --- records from Python ---------------------------------------------------------------------


def test_record_defaults(native):
    block = native.IdealABBlock()
    assert (block.id, block.conway, block.L, block.D, block.n, block.source_tag, block.components) == (
        "", "", 0.0, 0.0, 1, "", []
    )
    component = native.IdealABComponent()
    assert (component.component_index, component.A0, component.B0) == (0, [0.0] * 3, [0.0] * 3)
    assert component.fourier.a_x == []


def test_components_read_as_copies_and_fourier_as_reference(native):
    block = single(native, UNKNOT)
    held = block.components[0]
    held.component_index = 99
    assert block.components[0].component_index == 1
    block.components = []
    assert held.component_index == 99  # still valid after the list is replaced
    block.fourier.header = "changed"
    assert block.fourier.header == "changed"


# --- selection by id and the header text --------------------------------------------------------

DATABASE = (ab('Id="3:1:1" Conway="3" L="16.371637" D="1.0"', ROW1) + ab('Id="K11a1"', ROW1, "HT")
            + ab('id="lower"', ROW1) + ab('Id="dup" L="1"', ROW1) + ab('Id="dup" L="2"', ROW1))


def test_parse_by_id_returns_the_first_matching_ab_block(native):
    block = native.parse_ideal_ab_by_id_from_string(DATABASE, "3:1:1")
    assert (block.id, block.conway, block.L, block.n) == ("3:1:1", "3", 16.371637, 1)
    assert native.parse_ideal_ab_by_id_from_string(DATABASE, "dup").L == 1.0
    blocks = native.parse_ideal_txt_from_string(DATABASE)
    assert native.index_of_ideal_id(blocks, "dup") == 2
    assert native.index_of_ideal_id(blocks, "3:1") == -1
    assert native.index_of_ideal_id([], "3:1:1") == -1


@pytest.mark.parametrize(
    "content, ab_id",
    [
        pytest.param(DATABASE, "K11a1", id="only-in-HT"),
        pytest.param(DATABASE, "3:1", id="prefix"),
        pytest.param(DATABASE, "k11A1", id="other-case"),
        pytest.param(DATABASE, "lower", id="lower-case-attribute-name"),
        pytest.param("", "3:1:1", id="empty-text"),
        pytest.param('<AB Id="x">' + ROW1, "x", id="no-closing-tag"),
        pytest.param(ab('Id="z"', ROW1) + '<AB Id="x"', "x", id="tag-without-gt"),
    ],
)
def test_parse_by_id_failures(native, content, ab_id):
    with pytest.raises(RuntimeError) as err:
        native.parse_ideal_ab_by_id_from_string(content, ab_id)
    assert str(err.value) == "parse_ideal_ab_by_id_from_string: AB Id not found: " + ab_id


@pytest.mark.parametrize(
    "attrs, expected",
    [
        pytest.param(None, 'AB Id="" Conway="" L="0.000000" D="0.000000" n="1"', id="default"),
        pytest.param('Id="0:1:1" Conway="0" L="6.283185" D=" 1.000000"', 'AB Id="0:1:1" Conway="0" L="6.283185" D="1.000000" n="1"',
                     id="unknot"),
        pytest.param('Id="a\\"b" L="-1.5" D="16.3716374" n="3"', 'AB Id="a\\" Conway="" L="-1.500000" D="16.371637" n="3"',
                     id="no-escaping"),
    ],
)
def test_format_ideal_ab_header(native, attrs, expected):
    block = native.IdealABBlock() if attrs is None else single(native, ab(attrs, ROW1))
    assert native.format_ideal_ab_header(block) == expected


# --- evaluation ------------------------------------------------------------------------------------


def test_two_component_block_evaluates_with_offsets(native):
    body = (f'<Component I="1">{coeff(0, "-1.5, 0, 0", "0, 0, 0")}{ROW1}</Component>'
            f'<Component I="2">{coeff(0, "1.5, 0, 0", "0, 0, 0")}{ROW1}</Component>')
    block = single(native, ab('Id="0:1:2" n="2"', body))
    first, second = native.evaluate_ideal_ab_components(block, np.array([0.0]))
    np.testing.assert_array_equal(first, [[-0.5, 0.0, 0.0]])
    np.testing.assert_array_equal(second, [[2.5, 0.0, 0.0]])


def test_component_offset_includes_b0(native):
    component = single(native, ab('Id="k"', coeff(0, "1, 2, 3", "0.5, 0, -3") + ROW1)).components[0]
    s = np.array([0.0, 1.0])
    expected = np.array(native.evaluate_fourier_block(component.fourier, s)) + [1.5, 2.0, 0.0]
    np.testing.assert_array_equal(native.evaluate_ideal_component(component, s), expected)


def test_component_without_harmonics_is_its_offset(native):
    component = native.IdealABComponent()
    component.A0 = [1.0, 2.0, 3.0]
    points = native.evaluate_ideal_component(component, [0.0, 2.0])
    np.testing.assert_array_equal(points, [[1.0, 2.0, 3.0]] * 2)
    assert native.evaluate_ideal_component(component, []).shape == (0, 3)


def test_evaluation_shapes_and_errors(native):
    block = single(native, UNKNOT)
    assert native.evaluate_ideal_ab_components(native.IdealABBlock(), [0.0]) == []
    (points,) = native.evaluate_ideal_ab_components(block, np.zeros(0))
    assert points.shape == (0, 3)
    for call in (lambda s: native.evaluate_ideal_component(block.components[0], s),
                 lambda s: native.evaluate_ideal_ab_components(block, s)):
        with pytest.raises(ValueError) as err:
            call(np.zeros((2, 1)))
        assert str(err.value) == "s must be 1D"


# --- the compiled-in store -------------------------------------------------------------------------


def test_parse_embedded_ideal_txt_uses_the_base_name_fallback(native):
    files = native.get_embedded_ideal_files()
    assert "ideal.txt" not in files
    expected = native.parse_ideal_txt_from_string(files["ideal/ideal.txt"])
    assert [summary(b) for b in native.parse_embedded_ideal_txt()] == [summary(b) for b in expected]
    first = expected[0]
    assert summary(native.parse_embedded_ideal_ab_by_id(first.id)) == summary(first)
    assert summary(native.parse_embedded_ideal_ab_by_id(ab_id=first.id, name="ideal/ideal.txt")) == summary(first)


def test_parse_embedded_unknown_name(native):
    for call in (lambda: native.parse_embedded_ideal_txt("no_such.txt"),
                 lambda: native.parse_embedded_ideal_ab_by_id("3:1:1", "no_such.txt")):
        with pytest.raises(RuntimeError) as err:
            call()
        assert str(err.value) == "Embedded ideal text not found: no_such.txt"


LINK_FILES = ["ideal/idealLinks.txt", "ideal/idealLinks_10a.txt", "ideal/idealLinks_10n.txt"]


def test_link_blocks_read_n_one_and_no_length_count_components_instead(native):
    # `n` is the tag's own attribute, not the component count, and <TL> tags carry neither n nor L: every
    # link block of the compiled-in store (L2a1 ... L10n3) reads n = 1 and L = 0.0 whatever its components.
    files = native.get_embedded_ideal_files()
    links = [b for name in LINK_FILES for b in native.parse_ideal_dovrel_from_string(files[name])]
    assert links[0].id == "L2a1" and links[-1].id == "L10n3"
    assert {b.source_tag for b in links} == {"TL"}
    assert {(b.n, b.L) for b in links} == {(1, 0.0)}
    assert {len(b.components) for b in links} == {2, 3}
    assert [len(b.components) for b in links if b.id in ("L2a1", "L6a4")] == [2, 3]
    # The <AB> blocks of several components carry n, and there it agrees with the count.
    several = [b for b in native.parse_ideal_dovrel_from_string(files["ideal/ideal.txt"]) if len(b.components) > 1]
    assert several and all(b.n == len(b.components) for b in several)
