"""Shared fixtures for the test suite."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[1]


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "sends_sigint: the test sends SIGINT (Ctrl-C) to this process or to a child it starts; given to "
        "every test that uses the default_sigint_handler fixture")


def pytest_collection_modifyitems(items):
    for item in items:
        if "default_sigint_handler" in getattr(item, "fixturenames", ()):
            item.add_marker(pytest.mark.sends_sigint)


def _release_free_heap():
    """Hands the C heap's free memory back to the system where the C library can (glibc's malloc_trim)."""
    import ctypes
    import ctypes.util

    name = ctypes.util.find_library("c")
    trim = getattr(ctypes.CDLL(name), "malloc_trim", None) if name else None
    return (lambda: trim(0)) if trim is not None else (lambda: None)


RELEASE_FREE_HEAP = _release_free_heap()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_teardown(item, nextitem):
    # glibc keeps what the native calls and NumPy freed in its heap once a large block has raised its mmap
    # threshold; over the whole suite that grew the process by about 300 MB of free memory.
    result = yield
    if nextitem is None or nextitem.path != item.path:
        RELEASE_FREE_HEAP()
    return result


@pytest.fixture
def default_sigint_handler():
    """Python's own SIGINT handler, which raises KeyboardInterrupt, for the test; the handler before it is restored
    after it.

    Every test that sends SIGINT uses it. A process started with SIGINT ignored (a background job of a script,
    `nohup`, some CI runners) keeps it ignored, and Python then installs no handler of its own: a Ctrl-C test would
    wait for its call to end. A child started while the handler is installed starts with SIGINT at its default
    (exec resets a caught signal), so a child interpreter installs its own.
    """
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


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


def _split_top_level(text):
    """Split a signature's parameter list at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text.strip():
        parts.append(text[start:].strip())
    return parts


def _callable_line(prefix, name, function):
    """'prefix name(a, b=default)' from the signature, then ' doc=...' when a doc string follows it.

    Argument types are left out: their rendering is the binding layer's own. Unnamed
    (positional-only) arguments show as pybind11 names them, arg0, arg1, ...
    """
    text = function.__doc__
    signature, _, doc = text.partition("\n")
    inner = signature[signature.index("(") + 1 : signature.rindex(")")]
    params = []
    for part in _split_top_level(inner):
        head, _, default = part.partition(" = ")
        param = head.split(":")[0].strip()
        if param != "self":
            params.append(param + ("=" + default if default else ""))
    line = f"{prefix}{name}({', '.join(params)})"
    if doc:
        # pybind11 writes "signature\n\ndoc\n"
        line += " doc=" + repr(doc.removeprefix("\n").removesuffix("\n"))
    return line


def surface_lines(module, names):
    """The Python surface of module-level `names`, one line per registered item, in registration order.

    Classes list their constructor, fields (ro/rw), methods (static or not) and enumeration
    members (name=value), each in registration order; an enumeration member that is also a
    module attribute is marked 'exported'.
    """
    lines = []
    for name in names:
        value = getattr(module, name)
        if hasattr(type(value), "__members__"):
            lines.append(f"value {name}={type(value).__name__}.{value.name}")
            continue
        if not isinstance(value, type):
            lines.append(_callable_line("def ", name, value))
            continue
        members = getattr(value, "__members__", None)
        if members is not None:
            for member, item in members.items():
                exported = getattr(module, member, None) is item
                lines.append(f"enum {name}.{member}={int(item)}" + (" exported" if exported else ""))
            continue
        own = vars(value)
        init = own.get("__init__")
        constructible = init is not None and (init.__doc__ or "").startswith("__init__(")
        lines.append(f"class {name}" + (" " + _callable_line("", "", init) if constructible else " (no constructor)"))
        for attr, item in own.items():
            if attr.startswith("_"):
                continue
            if isinstance(item, property):
                lines.append(f"  .{attr} {'rw' if item.fset is not None else 'ro'}")
            elif isinstance(item, staticmethod):
                lines.append(_callable_line("  static ", attr, getattr(value, attr)))
            else:
                lines.append(_callable_line("  ", attr, getattr(value, attr)))
    return lines


@pytest.fixture(scope="session")
def check_registration(native):
    """check_registration(names, lines): `names` are registered in this order, one after the other, and their
    surface (surface_lines) is `lines`."""

    def check(names, lines):
        order = [name for name in vars(native) if not name.startswith("__")]
        start = order.index(names[0])
        assert order[start : start + len(names)] == names
        assert surface_lines(native, names) == lines

    return check

def argument_defaults(signature):
    """{name: default text} of the parameters of a pybind11 signature line that have a default."""
    inner = signature[signature.index("(") + 1 : signature.rindex(") ->")]
    parameters, depth, start = [], 0, 0
    for k, char in enumerate(inner):
        depth += (char in "[(") - (char in "])")
        if char == "," and depth == 0:
            parameters.append(inner[start:k])
            start = k + 1
    parameters.append(inner[start:])
    defaults = {}
    for parameter in parameters:
        name, _, rest = parameter.strip().partition(": ")
        if " = " in rest:
            defaults[name] = rest.rsplit(" = ", 1)[1]
    return defaults


@pytest.fixture(scope="session")
def signature_defaults():
    """argument_defaults as a fixture: signature_defaults(signature) -> {name: default text}."""
    return argument_defaults


def interrupt_during(call, delay=0.2):
    """Seconds from Ctrl-C to the stop of `call` (KeyboardInterrupt), Ctrl-C being sent after about `delay` seconds.

    The signal comes from another process, as Ctrl-C does: a Python thread could
    not run while the call holds the interpreter lock. That process reads the
    monotonic clock (one clock for every process) just before it sends, so the
    time it takes to start on a busy machine is not counted against the call.
    `call` must take far longer than `delay` when it is not interrupted. Under
    the sanitizers (`tools/sanitize.sh` sets TOLVANE_SANITIZED) the library runs
    up to about eight times slower between its polls, so the seconds are given
    as the plain build would take them.
    """
    import os
    import subprocess
    import sys
    import time

    slowdown = 8.0 if os.environ.get("TOLVANE_SANITIZED") else 1.0
    send = (
        f"import os, signal, time; time.sleep({delay}); "
        f"print(repr(time.monotonic()), flush=True); os.kill({os.getpid()}, signal.SIGINT)"
    )
    sender = subprocess.Popen([sys.executable, "-S", "-c", send], stdout=subprocess.PIPE, text=True)
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        stopped = time.monotonic()
    finally:
        sent, _ = sender.communicate()
    return (stopped - float(sent)) / slowdown


@pytest.fixture
def interrupted_after(default_sigint_handler):
    """interrupt_during as a fixture, under Python's own SIGINT handler: interrupted_after(call) -> seconds the call
    ran."""
    return interrupt_during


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


@pytest.fixture(scope="session")
def mypy_strict(tmp_path_factory):
    """mypy_strict(*paths) -> (exit status, report lines) of `mypy --strict`, run where no repository
    file or configuration is seen, so `tolvane` resolves to the installed, typed package. The cache is
    shared by the session (numpy's stubs are read once)."""
    import subprocess
    import sys

    pytest.importorskip("mypy", reason="needs the test requirements: pip install -r tests/requirements.txt")
    workdir = tmp_path_factory.mktemp("mypy")
    config = workdir / "mypy.ini"  # named, so no user or project configuration is read
    config.write_text("[mypy]\n")

    def run(*paths):
        result = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--config-file", str(config),
             "--cache-dir", str(workdir / ".cache"), *map(str, paths)],
            capture_output=True, text=True, cwd=workdir, timeout=600)
        return result.returncode, result.stdout.splitlines() + result.stderr.splitlines()

    return run


_MEMORY_LIMITED_PREAMBLE = """
import resource
import numpy as np
from tolvane import _native

with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limit = size + {extra_mib} * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
"""


@pytest.fixture(scope="session")
def run_within_memory():
    """run_within_memory(code, extra_mib=512) -> stdout lines of `code` run in a fresh interpreter.

    `np` and `_native` are imported first; then the child's address space may
    grow by at most `extra_mib` MiB, so a call that once allocated gigabytes
    fails there (MemoryError, or a crash) instead of taking the machine's
    memory. A non-zero exit fails the test with the child's stderr. Linux only
    (it reads /proc).
    """
    import sys

    if not sys.platform.startswith("linux"):
        pytest.skip("reads /proc and limits the address space")

    def run(code, extra_mib=512):
        child = _MEMORY_LIMITED_PREAMBLE.format(extra_mib=extra_mib) + code
        result = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=600)
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()

    return run


@pytest.fixture(scope="session")
def run_within_time():
    """run_within_time(code, seconds) -> stdout lines of `code` run in a fresh interpreter at the repository root.

    `np` and `_native` are imported first. A call that once never returned fails the test here, its child
    killed after `seconds` (eight times as long under the sanitizers, see interrupt_during), instead of
    hanging the session. A non-zero exit fails the test with the child's stderr.
    """
    import sys

    slowdown = 8.0 if os.environ.get("TOLVANE_SANITIZED") else 1.0

    def run(code, seconds):
        child = "import numpy as np\nfrom tolvane import _native\n" + code
        try:
            result = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                                    timeout=seconds * slowdown, cwd=REPO_ROOT)
        except subprocess.TimeoutExpired:
            pytest.fail(f"the call did not end within {seconds} s")
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()

    return run
