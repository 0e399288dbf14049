"""Shared fixtures for the test suite."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="session")
def raises_exactly():
    """raises_exactly(kind, message): pytest.raises that also requires the whole message text."""
    import re

    return lambda kind, message: pytest.raises(kind, match=r"\A" + re.escape(message) + r"\Z")


@pytest.fixture(scope="session")
def native():
    """The extension module."""
    from tolvane import _native

    return _native


def make_block(native, rows, header=""):
    """A FourierBlock from rows (a_x, b_x, a_y, b_y, a_z, b_z), row j = harmonic j + 1."""
    block = native.FourierBlock()
    block.header = header
    columns = list(zip(*rows)) if rows else [()] * 6
    block.a_x, block.b_x, block.a_y, block.b_y, block.a_z, block.b_z = (list(c) for c in columns)
    return block


@pytest.fixture
def block_from_rows(native):
    """make_block bound to the module: block_from_rows(rows, header="")."""
    return lambda rows, header="": make_block(native, rows, header)


@pytest.fixture
def unit_circle(native):
    """r(s) = (cos s, sin s, 0)."""
    return make_block(native, [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)])


@pytest.fixture
def trefoil(native):
    """The standard Fourier trefoil (sin s + 2 sin 2s, cos s - 2 cos 2s, -sin 3s)."""
    return make_block(
        native,
        [
            (0.0, 1.0, 1.0, 0.0, 0.0, 0.0),
            (0.0, 2.0, -2.0, 0.0, 0.0, 0.0),
            (0.0, 0.0, 0.0, 0.0, 0.0, -1.0),
        ],
    )


@pytest.fixture
def square():
    """Four corners of the square of circumradius 1 in the x-y plane."""
    return [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [-1.0, 0.0, 0.0], [0.0, -1.0, 0.0]]


_STORE_DUMP_MAIN = r"""
#include <cstdio>
#include "{header}"
// Writes every entry as <length> <key>\n<bytes>, in map order.
int main() {{
    for (const auto& [key, text] : zuv::{getter}()) {{
        std::printf("%zu %s\n", text.size(), key.c_str());
        std::fwrite(text.data(), 1, text.size(), stdout);
    }}
}}
"""


@pytest.fixture
def dump_generated_store(tmp_path):
    """Compiles generated store sources with a main that prints the map `getter`
    (declared in `header`) returns, runs it and gives back {key: bytes}."""
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")

    def dump(sources, header, getter):
        main = tmp_path / "dump_main.cpp"
        main.write_text(_STORE_DUMP_MAIN.format(header=header, getter=getter))
        binary = tmp_path / "dump"
        subprocess.run([compiler, "-std=c++20", "-O0", f"-I{REPO_ROOT}", *map(str, sources), str(main), "-o",
                        str(binary)], check=True)
        raw = subprocess.run([str(binary)], check=True, capture_output=True).stdout
        entries, pos = {}, 0
        while pos < len(raw):
            line_end = raw.index(b"\n", pos)
            size, key = raw[pos:line_end].split(b" ", 1)
            start = line_end + 1
            entries[key.decode()] = raw[start : start + int(size)]
            pos = start + int(size)
        return entries

    return dump


def split_overloads(function):
    """[(signature, doc), ...] of a pybind11 function, one pair per overload in registration order.

    pybind11 writes "sig\\n\\ndoc\\n" for a single overload and, for several,
    "name(*args, **kwargs)\\nOverloaded function.\\n\\n1. sig\\n\\ndoc\\n\\n2. sig ...".
    """
    import re

    text = function.__doc__
    marker = "\nOverloaded function.\n\n"
    if marker not in text:
        signature, _, doc = text.partition("\n\n")
        return [(signature, doc.removesuffix("\n"))]
    body = text.split(marker, 1)[1].removesuffix("\n")
    entries = re.split(rf"\n\n(?=\d+\. {re.escape(function.__name__)}\()", body)
    pairs = []
    for entry in entries:
        signature, _, doc = entry.split(". ", 1)[1].partition("\n\n")
        pairs.append((signature, doc))
    return pairs


def argument_names(signature):
    """Parameter names of a pybind11 signature line, in order."""
    import re

    return re.findall(r"[(,] ?(\w+): ", signature)


@pytest.fixture(scope="session")
def overloads():
    """split_overloads as a fixture: overloads(function) -> [(signature, doc), ...]."""
    return split_overloads


@pytest.fixture(scope="session")
def signature_arguments():
    """argument_names as a fixture: signature_arguments(signature) -> [name, ...]."""
    return argument_names


@pytest.fixture
def fseries_file(tmp_path):
    """fseries_file(rows, name="curve.fseries") -> path (str) of a one-block .fseries file.

    Rows are (a_x, b_x, a_y, b_y, a_z, b_z) of harmonics 1, 2, ...; floats are
    written with repr, so they read back exactly.
    """

    def write(rows, name="curve.fseries"):
        path = tmp_path / name
        lines = ["% " + name] + [" ".join(repr(float(v)) for v in row) for row in rows]
        path.write_text("\n".join(lines) + "\n")
        return str(path)

    return write
