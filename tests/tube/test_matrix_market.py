"""Matrix Market and CSV files of a tube's rigidity matrix and vectors: exact
bytes, round trips through independent readers, and an old file that survives
a failed write."""

from __future__ import annotations

import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.io

MATRIX_HEADER = (
    "%%MatrixMarket matrix coordinate real general\n"
    "% Tolvane resolved-tube sparse rigidity matrix A, rows=3N, columns=struts+kinks\n"
)
VECTOR_HEADER = "%%MatrixMarket matrix array real general\n% Tolvane resolved-tube dense vector\n"


def read(path) -> str:
    with open(path, newline="") as f:
        return f.read()


def sparse_matrix(native, row_count, columns, nonzero_count=None):
    """columns: lists of (row, value) entries."""
    matrix = native.SparseRigidityMatrix()
    matrix.row_count, matrix.column_count = row_count, len(columns)
    built = []
    for entries in columns:
        column = native.SparseRigidityColumn()
        items = []
        for row, value in entries:
            entry = native.SparseEntry()
            entry.row, entry.value = row, value
            items.append(entry)
        column.entries = items
        built.append(column)
    matrix.columns = built
    matrix.nonzero_count = sum(map(len, columns)) if nonzero_count is None else nonzero_count
    return matrix


def test_default_matrix_is_three_lines(native, tmp_path):
    path = tmp_path / "a.mtx"
    native.resolved_tube_write_matrix_market(native.SparseRigidityMatrix(), str(path))
    assert read(path) == MATRIX_HEADER + "0 0 0\n"


@pytest.mark.parametrize("one_based, first", [(True, "1 1"), (False, "0 0")], ids=["one-based", "zero-based"])
def test_entries_column_by_column_as_stored(native, tmp_path, one_based, first):
    # Stored order is kept (rows 5 before 2 in column 1), and the header shows
    # the stored count even where it disagrees with the entries.
    matrix = sparse_matrix(native, 6, [[(0, 0.5)], [(5, -2.0), (2, 0.1)]], nonzero_count=7)
    path = tmp_path / "a.mtx"
    native.ContactStressMap.write_sparse_matrix_market(matrix, str(path), one_based)
    b = 1 if one_based else 0
    assert read(path) == MATRIX_HEADER + (
        f"6 2 7\n{first} 0.5\n{5 + b} {1 + b} -2\n{2 + b} {1 + b} 0.10000000000000001\n"
    )


def test_vectors_in_both_forms(native, tmp_path):
    market, csv = tmp_path / "v.mtx", tmp_path / "v.csv"
    native.resolved_tube_write_vector_market([0.1, -2.0, 1e-20, 0.5], str(market))
    native.ContactStressMap.write_vector_csv([0.1, -2.0, 1e-20, 0.5], str(csv))
    assert read(market) == VECTOR_HEADER + "4 1\n0.10000000000000001\n-2\n9.9999999999999995e-21\n0.5\n"
    assert read(csv) == "row,value\n0,0.10000000000000001\n1,-2\n2,9.9999999999999995e-21\n3,0.5\n"


def test_empty_vectors(native, tmp_path):
    native.ContactStressMap.write_vector_market([], str(tmp_path / "e.mtx"))
    native.ContactStressMap.write_vector_csv([], str(tmp_path / "e.csv"))
    assert read(tmp_path / "e.mtx") == VECTOR_HEADER + "0 1\n"
    assert read(tmp_path / "e.csv") == "row,value\n"


def test_numbers_are_printfs_seventeen_digits(native, tmp_path):
    # %.17g is what a stream with precision 17 in default notation writes.
    rng = np.random.default_rng(4)
    values = [*(rng.normal(size=50) * 10.0 ** rng.integers(-300, 300, size=50)), 0.0, -0.0, 1e300, 5e-324,
              math.inf, -math.inf, 123456789012345678.0, 1.0]
    path = tmp_path / "v.csv"
    native.ContactStressMap.write_vector_csv(values, str(path))
    lines = read(path).splitlines()[1:]
    assert lines == [f"{i},{v:.17g}" for i, v in enumerate(values)]


def trefoil_polygon(n=40):
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def test_rigidity_matrix_and_gradient_round_trip_through_scipy_and_numpy(native, tmp_path):
    points = trefoil_polygon()
    tube = native.resolved_tube_analyze(points, skip_neighbors=3, contact_tol=0.2)
    matrix = native.resolved_tube_build_sparse_rigidity_matrix(points, tube)
    assert matrix.column_count > 10
    native.resolved_tube_write_matrix_market(matrix, str(tmp_path / "a.mtx"))
    read_back = scipy.io.mmread(tmp_path / "a.mtx").tocoo()
    assert read_back.shape == (matrix.row_count, matrix.column_count)
    expected = sorted(
        (e.row, j, e.value) for j, column in enumerate(matrix.columns) for e in column.entries
    )
    got = sorted(zip(read_back.row.tolist(), read_back.col.tolist(), read_back.data.tolist()))
    assert got == expected  # 17 significant digits: every double comes back exactly

    gradient = native.resolved_tube_length_gradient_flat(points)
    native.resolved_tube_write_vector_market(gradient, str(tmp_path / "g.mtx"))
    array = scipy.io.mmread(tmp_path / "g.mtx")
    assert array.shape == (len(gradient), 1)
    assert array[:, 0].tolist() == gradient
    native.ContactStressMap.write_vector_csv(gradient, str(tmp_path / "g.csv"))
    table = np.loadtxt(tmp_path / "g.csv", delimiter=",", skiprows=1)
    assert table[:, 0].tolist() == list(range(len(gradient)))
    assert table[:, 1].tolist() == gradient


def test_an_existing_file_is_replaced(native, tmp_path):
    path = tmp_path / "v.csv"
    path.write_text("old contents that are longer than the new file\n" * 10)
    native.ContactStressMap.write_vector_csv([1.5], str(path))
    assert read(path) == "row,value\n0,1.5\n"
    assert sorted(os.listdir(tmp_path)) == ["v.csv"]


WRITERS = {
    "matrix": ("resolved_tube_write_matrix_market", "Matrix Market output path: "),
    "vector": ("resolved_tube_write_vector_market", "vector Matrix Market output path: "),
    "csv": ("ContactStressMap.write_vector_csv", "vector CSV output path: "),
}


def writer(native, name):
    function = native
    for part in WRITERS[name][0].split("."):
        function = getattr(function, part)
    return function


def argument(native, name):
    return native.SparseRigidityMatrix() if name == "matrix" else [1.0, 2.0]


@pytest.mark.parametrize("name", WRITERS)
def test_a_path_that_cannot_be_created_raises_the_open_text(native, tmp_path, name):
    for path in (tmp_path / "missing" / "out.txt", tmp_path):
        with pytest.raises(RuntimeError) as error:
            writer(native, name)(argument(native, name), str(path))
        assert str(error.value) == "could not open " + WRITERS[name][1] + str(path)
    assert os.listdir(tmp_path) == []


# A child process with a 64 KiB file size limit writes a vector of about a
# megabyte over an old file. SIGXFSZ is ignored, so the write fails with EFBIG.
FAILING_WRITE = textwrap.dedent(
    """
    import resource, signal, sys
    from tolvane import _native
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
    name, path = sys.argv[1], sys.argv[2]
    values = [0.1 * k for k in range(50000)]
    if name == "matrix":
        m = _native.SparseRigidityMatrix()
        column = _native.SparseRigidityColumn()
        entries = []
        for k, v in enumerate(values):
            e = _native.SparseEntry()
            e.row, e.value = k, v
            entries.append(e)
        column.entries = entries
        m.row_count, m.column_count, m.nonzero_count, m.columns = len(values), 1, len(values), [column]
        call = lambda: _native.resolved_tube_write_matrix_market(m, path)
    elif name == "vector":
        call = lambda: _native.resolved_tube_write_vector_market(values, path)
    else:
        call = lambda: _native.ContactStressMap.write_vector_csv(values, path)
    try:
        call()
    except RuntimeError as error:
        print(error)
        sys.exit(0)
    sys.exit(3)
    """
)


@pytest.mark.parametrize("name", WRITERS)
def test_the_old_file_survives_a_failed_write(native, tmp_path, name):
    path = tmp_path / "out.txt"
    old = b"old file, byte for byte\n" * 100
    path.write_bytes(old)
    child = subprocess.run(
        [sys.executable, "-c", FAILING_WRITE, name, str(path)], capture_output=True, text=True, timeout=120
    )
    assert child.returncode == 0, child.stdout + child.stderr
    assert child.stdout.strip() == "could not write " + WRITERS[name][1] + str(path)
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["out.txt"]
