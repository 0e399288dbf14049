"""Ideal-database block lookups: compiled-in files first, then disk, then the
environment; and compiled-in texts by name.

Every test runs in its own empty working directory (root/w1/w2 under tmp_path,
so "../" and "../../" stay inside it) with the four lookup variables unset.
"""

from __future__ import annotations

import re
from pathlib import Path

import pytest

LOOKUP_VARIABLES = ("ZUV_KNOT_DATA_DIR", "ZUV_RESOURCE_DIR", "ZUV_IDEAL_DATABASE", "ZUV_IDEAL_TXT")
SEARCH_NAMES = (
    "ideal.txt",
    "ideal_short.txt",
    "ideal_11a.txt",
    "ideal_11n.txt",
    "idealLinks.txt",
    "idealLinks_10a.txt",
    "idealLinks_10n.txt",
)
# An id that no compiled-in file carries.
FRESH_ID = "97:1:3"


@pytest.fixture
def cwd(monkeypatch, tmp_path) -> Path:
    for name in LOOKUP_VARIABLES:
        monkeypatch.delenv(name, raising=False)
    work = tmp_path / "w1" / "w2"
    work.mkdir(parents=True)
    monkeypatch.chdir(work)
    return work


def write(path: Path | str, text: str) -> Path:
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def block(tag: str, block_id: str, body: str) -> str:
    return f'<{tag} Id="{block_id}" D="1.000000">{body}</{tag}>'


@pytest.fixture(scope="module")
def store(native) -> dict[str, str]:
    return native.get_embedded_ideal_files()


def ids_in(text: str, tag: str) -> list[str]:
    return re.findall(rf'<{tag}\b[^>]*\bId="([^"]*)"', text)


def basename(key: str) -> str:
    return key.rsplit("/", 1)[-1]


def searched_texts(store) -> dict[str, str]:
    """Compiled-in texts the block lookups may search, by basename."""
    return {basename(k): v for k, v in store.items() if not k.startswith("knotplot/") and basename(k) in SEARCH_NAMES}


def cut(text: str, block_id: str, tag: str) -> str:
    start = text.index(f'<{tag} Id="{block_id}"')
    return text[start : text.index(f"</{tag}>", start) + len(tag) + 3]


# ---------------------------------------------------------------- order of sources


def test_empty_id_touches_nothing(native, cwd, monkeypatch):
    # A source holding elements with an empty Id would answer if any were read.
    trap = write(cwd / "trap.txt", block("AB", "", "a") + block("TL", "", "t"))
    monkeypatch.setenv("ZUV_IDEAL_TXT", str(trap))
    assert native.find_ideal_ab_block_by_id("") == ""
    assert native.find_ideal_block_by_id("") == ""
    assert native.find_ideal_block_by_id("", "TL") == ""


def test_compiled_in_ideal_txt_wins_over_disk(native, store, cwd):
    text = store["ideal/ideal.txt"]
    first_id = ids_in(text, "AB")[0]
    write("resources/ideal/ideal.txt", block("AB", first_id, "disk"))
    expected = cut(text, first_id, "AB")
    assert native.find_ideal_ab_block_by_id(first_id) == expected
    assert native.find_ideal_block_by_id(first_id, "AB") == expected


def test_block_only_in_another_compiled_in_file_is_found_before_disk(native, store, cwd):
    texts = searched_texts(store)
    in_ideal = set(ids_in(texts.get("ideal.txt", ""), "AB"))
    candidates = [
        (name, ab_id)
        for name in SEARCH_NAMES[1:]
        for ab_id in ids_in(texts.get(name, ""), "AB")
        if ab_id not in in_ideal
    ]
    assert candidates, "the data needs an <AB> block held only by a searched file other than ideal.txt"
    name, ab_id = candidates[0]
    write(f"resources/{name}", block("AB", ab_id, "disk"))
    assert native.find_ideal_ab_block_by_id(ab_id) == cut(texts[name], ab_id, "AB")


def expect_strict_order(sources: list[tuple[Path, str]], lookup) -> None:
    """Writes the sources from the last to the first, each holding the block
    under its own body: every new file must win over all written before it."""
    for path, text in reversed(sources):
        write(path, text)
        assert lookup() == text, path


def test_ab_sources_after_the_compiled_in_files_in_order(native, cwd, monkeypatch):
    root = cwd.parent.parent
    monkeypatch.setenv("ZUV_IDEAL_DATABASE", str(root / "env_database.txt"))
    monkeypatch.setenv("ZUV_IDEAL_TXT", str(root / "env_ideal.txt"))
    paths = [cwd / "resources" / name for name in SEARCH_NAMES] + [
        root / "env_database.txt",
        cwd / "ideal_database.txt",
        cwd / "Front-End/knot_fseries/ideal_database.txt",
        cwd / "../Front-End/knot_fseries/ideal_database.txt",
        cwd / "../../Front-End/knot_fseries/ideal_database.txt",
        root / "env_ideal.txt",
    ]
    sources = [(path, block("AB", FRESH_ID, f"source {i}")) for i, path in enumerate(paths)]
    expect_strict_order(sources, lambda: native.find_ideal_ab_block_by_id(FRESH_ID))


def test_block_sources_after_the_compiled_in_files_in_order(native, cwd, monkeypatch):
    root = cwd.parent.parent
    monkeypatch.setenv("ZUV_IDEAL_TXT", str(root / "env_ideal.txt"))
    paths = [cwd / "resources" / name for name in SEARCH_NAMES] + [root / "env_ideal.txt"]
    sources = [(path, block("TL", FRESH_ID, f"source {i}")) for i, path in enumerate(paths)]
    expect_strict_order(sources, lambda: native.find_ideal_block_by_id(FRESH_ID))


def test_database_sources_serve_only_the_ab_lookup(native, cwd, monkeypatch):
    database = write(cwd / "env_database.txt", block("AB", FRESH_ID, "db"))
    write("ideal_database.txt", block("AB", FRESH_ID, "db"))
    monkeypatch.setenv("ZUV_IDEAL_DATABASE", str(database))
    assert native.find_ideal_ab_block_by_id(FRESH_ID) == block("AB", FRESH_ID, "db")
    assert native.find_ideal_block_by_id(FRESH_ID) == ""


@pytest.mark.parametrize("variable", ["ZUV_IDEAL_DATABASE", "ZUV_IDEAL_TXT"])
def test_empty_file_variables_are_ignored(native, cwd, monkeypatch, variable):
    monkeypatch.setenv(variable, "")
    assert native.find_ideal_ab_block_by_id(FRESH_ID) == ""
    assert native.find_ideal_block_by_id(FRESH_ID) == ""


def test_disk_search_uses_the_resource_directory_variable(native, cwd, tmp_path, monkeypatch):
    write(tmp_path / "data/ideal/idealLinks.txt", block("TL", FRESH_ID, "linked"))
    monkeypatch.setenv("ZUV_RESOURCE_DIR", str(tmp_path / "data"))
    assert native.find_ideal_block_by_id(FRESH_ID) == block("TL", FRESH_ID, "linked")


def test_ideal_favorites_is_never_searched_on_disk(native, cwd):
    write("resources/ideal_favorites.txt", block("AB", FRESH_ID, "favourite"))
    assert native.find_ideal_ab_block_by_id(FRESH_ID) == ""
    assert native.find_ideal_block_by_id(FRESH_ID) == ""


def test_knotplot_files_are_never_searched(native, store, cwd):
    searched = "".join(searched_texts(store).values())
    knotplot_only = [
        ab_id
        for key, text in store.items()
        if key.startswith("knotplot/")
        for ab_id in ids_in(text, "AB")
        if f'Id="{ab_id}"' not in searched
    ]
    assert knotplot_only, "the data needs a knot XML block whose id no database file carries"
    assert native.find_ideal_ab_block_by_id(knotplot_only[0]) == ""
    assert native.find_ideal_block_by_id(knotplot_only[0], "AB") == ""


# ---------------------------------------------------------------- the block cut

X = "T:9:9"


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        pytest.param(f'<AB Id="{X}">a</AB>', f'<AB Id="{X}">a</AB>', id="whole-element"),
        pytest.param(
            f'<DATA>\n  <AB Conway="3" Id="{X}" L="1">\n rows\n  </AB>\n</DATA>',
            f'<AB Conway="3" Id="{X}" L="1">\n rows\n  </AB>',
            id="attribute-anywhere-verbatim",
        ),
        pytest.param(
            f'<AB Id="{X}0">a</AB><AB Id="{X}">b</AB>', f'<AB Id="{X}">b</AB>', id="longer-id-is-skipped"
        ),
        pytest.param(
            f'<AB Id="other">a</AB><AB Id="{X}">b</AB>', f'<AB Id="{X}">b</AB>', id="search-continues-after-tag"
        ),
        pytest.param(f'<AB Id="{X}">a<AB Id="y">b</AB>', f'<AB Id="{X}">a<AB Id="y">b</AB>', id="first-closing-tag"),
        pytest.param(f'<ABX Id="{X}">a</AB>', f'<ABX Id="{X}">a</AB>', id="tag-prefix-matches-longer-name"),
        pytest.param(f'<AB Id="{X}">no end<AB Id="{X}">b</AB', "", id="missing-closing-tag-ends-search"),
        pytest.param(f'<AB Id="{X}"', "", id="opening-tag-never-closed"),
        pytest.param(f'<ab Id="{X}">a</ab>', "", id="tag-is-case-sensitive"),
        pytest.param(f'<AB id="{X}">a</AB>', "", id="attribute-is-case-sensitive"),
        pytest.param(f"<AB Id='{X}'>a</AB>", "", id="single-quotes-do-not-match"),
    ],
)
def test_block_cut(native, cwd, monkeypatch, text, expected):
    monkeypatch.setenv("ZUV_IDEAL_TXT", str(write(cwd / "blocks.txt", text)))
    assert native.find_ideal_ab_block_by_id(X) == expected


def test_missing_closing_tag_moves_on_to_the_next_source(native, cwd, monkeypatch):
    write("resources/ideal.txt", f'<AB Id="{X}">never closed')
    monkeypatch.setenv("ZUV_IDEAL_TXT", str(write(cwd / "later.txt", block("AB", X, "later"))))
    assert native.find_ideal_ab_block_by_id(X) == block("AB", X, "later")


@pytest.mark.parametrize(
    ("tag", "expected"),
    [
        ("", block("HT", X, "h")),  # AB, then HT, then TL on the same file
        ("TL", block("TL", X, "t")),
        ("HT", block("HT", X, "h")),
        ("AB", ""),
    ],
    ids=["empty-tag-tries-ab-ht-tl", "tl", "ht", "ab-absent"],
)
def test_tags_are_tried_per_file(native, cwd, tag, expected):
    write("resources/ideal.txt", block("TL", X, "t") + block("HT", X, "h"))
    assert native.find_ideal_block_by_id(X, tag) == expected


def test_all_tags_are_tried_on_one_file_before_the_next(native, cwd):
    write("resources/ideal.txt", block("TL", X, "first file"))
    write("resources/ideal_short.txt", block("AB", X, "second file"))
    assert native.find_ideal_block_by_id(X) == block("TL", X, "first file")


# ---------------------------------------------------------------- texts by name


def test_text_by_key_and_by_basename(native, store):
    assert native.load_embedded_ideal_text("ideal/ideal.txt") == store["ideal/ideal.txt"]
    assert native.load_embedded_ideal_text("ideal.txt") == store["ideal/ideal.txt"]
    assert native.load_embedded_ideal_text() == store["ideal/ideal.txt"]


def test_coordinate_and_knot_files_are_served_as_texts(native, store):
    for prefix in ("ideal/ideal_12_data/", "knotplot/"):
        key = next(k for k in store if k.startswith(prefix))
        assert native.load_embedded_ideal_text(basename(key)) == store[key]


@pytest.mark.parametrize(
    "name",
    ["ideal_12_data/{coordinate}", "IDEAL.TXT", "ideal.txt ", ""],
    ids=["partial-path", "upper-case", "trailing-blank", "empty"],
)
def test_unknown_name_raises(native, store, name):
    coordinate = basename(next(k for k in store if k.startswith("ideal/ideal_12_data/")))
    name = name.format(coordinate=coordinate)
    with pytest.raises(RuntimeError) as error:
        native.load_embedded_ideal_text(name)
    assert str(error.value) == "Embedded ideal text not found: " + name


@pytest.mark.parametrize(
    ("function", "doc"),
    [
        (
            "find_ideal_ab_block_by_id",
            'Find <AB Id="..."> block XML in embedded/disk ideal*.txt (never knotplot). '
            "Returns empty string if not found.",
        ),
        (
            "find_ideal_block_by_id",
            "Find <AB>, <HT>, or <TL> block XML by Id in ideal*.txt sources. Empty tag tries AB, HT, TL in order.",
        ),
        ("load_embedded_ideal_text", "Load embedded ideal text resource from library (basename fallback supported)."),
    ],
)
def test_doc_strings(native, function, doc):
    assert getattr(native, function).__doc__.endswith(doc + "\n")
