"""Grid helicity of .fseries files and its directory batches."""

from __future__ import annotations

import os

import pytest

from tolvane import _native

TREFOIL = [(0.0, 1.0, 1.0, 0.0, 0.0, 0.0), (0.0, 2.0, -2.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, -1.0)]
CIRCLE = [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)]
# Small grids keep the batches quick; the defaults are exercised once below.
SMALL = dict(grid_size=10, spacing=0.5, interior_margin=2, nsamples=120)


def write_fseries(path, rows, header="curve"):
    path.write_text("% " + header + "\n" + "".join(" ".join(repr(v) for v in row) + "\n" for row in rows))


def largest_block(path):
    blocks = _native.parse_fseries_multi(path)
    return max(blocks, key=lambda b: len(b.a_x))


@pytest.mark.parametrize(
    "arguments",
    [{}, dict(grid_size=12, spacing=0.3, interior_margin=3, nsamples=257)],
    ids=["defaults", "small_grid"],
)
def test_helicity_is_the_block_helicity_and_curve_fields_the_workbench_tools(tmp_path, arguments):
    path = tmp_path / "two_blocks.fseries"
    # The circle block comes first; the trefoil has more harmonics.
    path.write_text(
        "% circle\n1 0 0 1 0 0\n\n% trefoil\n" + "".join(" ".join(map(repr, row)) + "\n" for row in TREFOIL)
    )
    path = str(path)
    h = _native.compute_helicity_from_fseries(path, **arguments)
    full = dict(grid_size=32, spacing=0.1, interior_margin=8, nsamples=1000) | arguments
    expected = _native.compute_helicity_from_fourier_block(largest_block(path), **full)
    assert (h.Hc, h.Hm, h.a_mu) == expected
    n = full["nsamples"]
    curve = _native.compute_curve_metrics_from_fseries(path, n, 3)
    assert (h.path, h.nsamples) == (path, n)
    assert (h.L, h.kappa_max, h.kappa_mean, h.bend_energy) == (curve.L, curve.kappa_max, curve.kappa_mean, curve.bend_energy)
    assert h.min_non_neighbor_dist == _native.min_non_neighbor_distance_from_fseries(path, n, 3)
    assert h.reach_proxy == _native.reach_proxy_from_fseries(path, n, 3)


@pytest.mark.parametrize("n", [0, 3])
def test_helicity_of_few_samples_has_zero_neighbour_fields(fseries_file, n):
    h = _native.compute_helicity_from_fseries(fseries_file(CIRCLE), grid_size=6, spacing=0.5, interior_margin=1, nsamples=n)
    assert (h.min_non_neighbor_dist, h.reach_proxy, h.nsamples) == (0.0, 0.0, n)


@pytest.mark.parametrize(
    "arguments, text",
    [
        (dict(grid_size=257), "grid_size must be between 0 and 256."),
        (dict(grid_size=-1), "grid_size must be between 0 and 256."),
        (dict(interior_margin=-1), "interior_margin must be non-negative."),
        (dict(nsamples=16777217), "nsamples must be at most 16777216."),
        (dict(nsamples=-1), "nsamples must be non-negative."),
    ],
    ids=["grid_too_large", "grid_negative", "margin_negative", "too_many_samples", "negative_samples"],
)
def test_helicity_argument_checks(fseries_file, arguments, text):
    with pytest.raises(ValueError) as error:
        _native.compute_helicity_from_fseries(fseries_file(CIRCLE), **arguments)
    assert str(error.value) == text


def test_helicity_of_a_file_without_a_block(tmp_path):
    path = str(tmp_path / "missing.fseries")
    with pytest.raises(RuntimeError, match="^no blocks parsed from: " + path + "$"):
        _native.compute_helicity_from_fseries(path, **SMALL)


@pytest.fixture
def knot_folder(tmp_path):
    """a.fseries, b.txt, l.fseries -> a.fseries, loop -> ., x.fseries/ (a folder), sub/c.fseries."""
    root = tmp_path / "knots"
    root.mkdir()
    write_fseries(root / "a.fseries", TREFOIL)
    write_fseries(root / "b.txt", CIRCLE)
    (root / "l.fseries").symlink_to("a.fseries")
    (root / "loop").symlink_to(".")
    (root / "x.fseries").mkdir()
    (root / "sub").mkdir()
    write_fseries(root / "sub" / "c.fseries", CIRCLE)
    return str(root)


@pytest.mark.parametrize(
    "recurse, names",
    [(False, ["a.fseries", "l.fseries"]), (True, ["a.fseries", "l.fseries", "sub/c.fseries"])],
    ids=["flat", "recurse"],
)
def test_batch_collects_regular_fseries_files(knot_folder, recurse, names):
    results = _native.batch_helicity_from_dir(knot_folder, recurse=recurse, **SMALL)
    assert [r.path for r in results] == [knot_folder + "/" + name for name in names]
    single = _native.compute_helicity_from_fseries(knot_folder + "/a.fseries", **SMALL)
    assert (results[0].Hc, results[0].Hm, results[0].a_mu, results[0].L) == (single.Hc, single.Hm, single.a_mu, single.L)
    # The link reads the same file.
    assert (results[1].Hc, results[1].L) == (single.Hc, single.L)


def test_batch_over_a_file_name_that_is_not_utf8_completes(tmp_path):
    root = tmp_path / "knots"
    root.mkdir()
    write_fseries(root / "a.fseries", TREFOIL)
    odd = os.path.join(os.fsencode(root), b"\xff\xfe.fseries")
    with open(odd, "wb") as f:
        f.write((root / "a.fseries").read_bytes())
    first, second = _native.batch_helicity_from_dir(str(root), **SMALL)
    # Paths as os.fsdecode gives them, in bytewise order of the native names.
    assert (first.path, second.path) == (str(root / "a.fseries"), os.fsdecode(odd))
    assert (second.Hc, second.Hm, second.a_mu, second.L) == (first.Hc, first.Hm, first.a_mu, first.L)
    # The returned path names the same file again.
    assert _native.compute_helicity_from_fseries(second.path, **SMALL).Hc == second.Hc


def test_batch_sorts_paths_bytewise_and_joins_a_trailing_slash(tmp_path):
    root = tmp_path / "order"
    root.mkdir()
    names = ["\u00e9.fseries", "b.fseries", "B.fseries", "a_1.fseries", "a.fseries", "Z.fseries"]
    for name in names:
        write_fseries(root / name, CIRCLE)
    results = _native.batch_helicity_from_dir(str(root) + "/", **SMALL)
    paths = [r.path for r in results]
    assert paths == sorted(paths, key=os.fsencode)
    assert [p.rsplit("/", 1)[1] for p in paths] == ["B.fseries", "Z.fseries", "a.fseries", "a_1.fseries", "b.fseries", "\u00e9.fseries"]
    assert all("//" not in p for p in paths)


def test_batch_of_an_empty_folder_and_through_a_link_to_a_folder(tmp_path, knot_folder):
    (tmp_path / "empty").mkdir()
    assert _native.batch_helicity_from_dir(str(tmp_path / "empty"), recurse=True, **SMALL) == []
    (tmp_path / "alias").symlink_to(knot_folder)
    results = _native.batch_helicity_from_dir(str(tmp_path / "alias"), **SMALL)
    assert [r.path for r in results] == [str(tmp_path / "alias" / n) for n in ("a.fseries", "l.fseries")]


@pytest.mark.parametrize("kind", ["missing", "file", "empty_string"])
def test_batch_root_must_be_a_folder(knot_folder, kind):
    root = {"missing": knot_folder + "/nope", "file": knot_folder + "/a.fseries", "empty_string": ""}[kind]
    with pytest.raises(RuntimeError) as error:
        _native.batch_helicity_from_dir(root, **SMALL)
    assert str(error.value) == "directory does not exist: " + root


@pytest.mark.parametrize("recurse", [False, True])
def test_a_file_without_a_block_aborts_the_batch(knot_folder, recurse):
    bad = knot_folder + "/sub/bad.fseries" if recurse else knot_folder + "/bad.fseries"
    with open(bad, "w") as f:
        f.write("% three columns only\n0 0 0\n")
    with pytest.raises(RuntimeError) as error:
        _native.batch_helicity_from_dir(knot_folder, recurse=recurse, **SMALL)
    assert str(error.value) == "no blocks parsed from: " + bad


def test_bad_grid_arguments_end_the_batch(knot_folder):
    with pytest.raises(ValueError, match=r"^grid_size must be between 0 and 256\.$"):
        _native.batch_helicity_from_dir(knot_folder, grid_size=1000)
