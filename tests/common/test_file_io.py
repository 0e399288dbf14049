"""Files named from Python: paths holding a NUL byte, names that are not
UTF-8, Python threads at the far end of a FIFO, and running out of memory
while a file is read.

Each call that names a file appears once in the tables below with what it
says when the file cannot be opened: a RuntimeError whose message is a fixed
text followed by the path, or a plain result.
"""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

from tolvane import _native

# A first row of three numbers: the canonicaliser would upgrade this file, and
# the .fseries readers find one block of three harmonics in it.
LEGACY = "% trefoil\n0 0 0\n0 1 1 0 0 0\n0 2 -2 0 0 0\n0 0 0 0 0 -1\n"
NO_BLOCKS = "no blocks parsed from: "
NO_BLOCK_IN_FILE = "no Fourier block in file: "
SMALL_GRID = dict(grid_size=8, spacing=0.5, interior_margin=2, nsamples=64)


def load_blocks(path):
    _native.fourier_knot().loadBlocks(path)


# name: (call of (path, a readable file), refusal). Every reader of a file.
READERS = {
    "parse_fseries_multi": (lambda p, good: _native.parse_fseries_multi(p), []),
    "parse_ideal_txt_multi": (lambda p, good: _native.parse_ideal_txt_multi(p),
                              "parse_ideal_txt_multi: cannot open file: "),
    "fourier_knot.loadBlocks": (lambda p, good: load_blocks(p), "Cannot open file: "),
    "load_all_knots": (lambda p, good: _native.load_all_knots([p], 64), []),
    "build_invariants_from_fseries": (lambda p, good: _native.build_invariants_from_fseries(p, nsamples=64),
                                      "build_invariants_from_fseries: " + NO_BLOCK_IN_FILE),
    "predict_particle_from_fseries": (lambda p, good: _native.predict_particle_from_fseries(p, nsamples=64),
                                      "build_invariants_from_fseries: " + NO_BLOCK_IN_FILE),
    "canonicalize_fseries_file_inplace": (lambda p, good: _native.canonicalize_fseries_file_inplace(p),
                                          "cannot open file: "),
    "compute_helicity_from_fseries": (lambda p, good: _native.compute_helicity_from_fseries(p, **SMALL_GRID),
                                      NO_BLOCKS),
    "sample_curve_centered": (lambda p, good: _native.sample_curve_centered(p, 64), NO_BLOCKS),
    "compute_curve_metrics_from_fseries": (lambda p, good: _native.compute_curve_metrics_from_fseries(p, 64),
                                           NO_BLOCKS),
    "resolved_tube_metrics_from_fseries": (lambda p, good: _native.resolved_tube_metrics_from_fseries(p, 64),
                                           NO_BLOCKS),
    "curve_length_from_fseries": (lambda p, good: _native.curve_length_from_fseries(p, 64), NO_BLOCKS),
    "min_non_neighbor_distance_from_fseries": (
        lambda p, good: _native.min_non_neighbor_distance_from_fseries(p, 64), NO_BLOCKS),
    "reach_proxy_from_fseries": (lambda p, good: _native.reach_proxy_from_fseries(p, 64), NO_BLOCKS),
    "compute_filament_energy_from_fseries": (
        lambda p, good: _native.compute_filament_energy_from_fseries(p, _native.FilamentEnergyParams()), NO_BLOCKS),
    "compare_fseries_files/first": (lambda p, good: _native.compare_fseries_files(p, good, 64), NO_BLOCKS),
    "compare_fseries_files/second": (lambda p, good: _native.compare_fseries_files(good, p, 64), NO_BLOCKS),
    # The path names a folder here: the readable one holds the readable file.
    "batch_helicity_from_dir": (lambda p, good: _native.batch_helicity_from_dir(p, **SMALL_GRID),
                                "directory does not exist: "),
}

WRITERS = {
    "ContactStressMap.write_sparse_matrix_market": (
        lambda p, good: _native.ContactStressMap.write_sparse_matrix_market(_native.SparseRigidityMatrix(), p),
        "could not open Matrix Market output path: "),
    "resolved_tube_write_matrix_market": (
        lambda p, good: _native.resolved_tube_write_matrix_market(_native.SparseRigidityMatrix(), p),
        "could not open Matrix Market output path: "),
    "ContactStressMap.write_vector_market": (lambda p, good: _native.ContactStressMap.write_vector_market([1.0], p),
                                             "could not open vector Matrix Market output path: "),
    "resolved_tube_write_vector_market": (lambda p, good: _native.resolved_tube_write_vector_market([1.0], p),
                                          "could not open vector Matrix Market output path: "),
    "ContactStressMap.write_vector_csv": (lambda p, good: _native.ContactStressMap.write_vector_csv([1.0], p),
                                          "could not open vector CSV output path: "),
}


@pytest.mark.parametrize("name", READERS)
def test_a_path_holding_a_nul_byte_is_refused_as_a_file_that_cannot_be_opened(tmp_path, name):
    call, refusal = READERS[name]
    good = tmp_path / "good.fseries"
    good.write_text(LEGACY)
    # The system would read only up to the NUL byte, and open good.fseries.
    target = str(tmp_path if name == "batch_helicity_from_dir" else good)
    if isinstance(refusal, str):
        with pytest.raises(RuntimeError) as error:
            call(target + "\x00junk", str(good))
        # Like every error message, this one ends at the NUL byte.
        assert str(error.value) == refusal + target
    else:
        assert call(target + "\x00junk", str(good)) == refusal
    assert good.read_text() == LEGACY


MESSAGES = {name: entry for name, entry in {**READERS, **WRITERS}.items() if isinstance(entry[1], str)}


@pytest.mark.parametrize("form", [bytes, str], ids=["bytes", "str"])
@pytest.mark.parametrize("name", MESSAGES)
def test_a_path_that_is_not_utf8_comes_back_in_the_message_as_os_fsdecode_gives_it(tmp_path, name, form):
    call, refusal = MESSAGES[name]
    good = tmp_path / "good.fseries"
    good.write_text(LEGACY)
    # A missing file in a missing folder: no reader opens it, no writer creates it.
    missing = os.path.join(os.fsencode(tmp_path), b"\xff-missing", b"knot-\xe9.fseries")
    with pytest.raises(RuntimeError) as error:
        call(missing if form is bytes else os.fsdecode(missing), str(good))
    assert str(error.value) == refusal + os.fsdecode(missing)


@pytest.mark.parametrize("form", [bytes, str], ids=["bytes", "str"])
def test_a_file_whose_name_is_not_utf8_is_read_and_named_back(tmp_path, form):
    plain = tmp_path / "plain.fseries"
    plain.write_text(LEGACY)
    odd = os.path.join(os.fsencode(tmp_path), b"trefoil-\xff.fseries")
    with open(odd, "wb") as f:
        f.write(plain.read_bytes())
    argument = odd if form is bytes else os.fsdecode(odd)
    assert _native.sample_curve_centered(argument, 16) == _native.sample_curve_centered(str(plain), 16)
    result = _native.compute_curve_metrics_from_fseries(argument, 64)
    assert (result.path, result.L) == (os.fsdecode(odd), _native.compute_curve_metrics_from_fseries(str(plain), 64).L)
    (loaded,) = _native.load_all_knots([argument], 16)
    assert loaded.name == "trefoil-\udcff"


@pytest.mark.parametrize("record", ["CanonicalizeResult", "HelicityResult", "FilamentEnergyResult"])
def test_a_record_path_keeps_a_name_that_is_not_utf8(record):
    result = getattr(_native, record)()
    result.path = b"/data/\xff.fseries"
    assert result.path == "/data/\udcff.fseries"
    result.path = "/data/\udcfe.fseries"
    assert result.path == "/data/\udcfe.fseries"


# Runs `call` on a regular file and on a FIFO whose other end is a thread of
# the same interpreter, and prints whether both give the same bytes or result.
# A call that kept the interpreter lock while it waited on the FIFO would
# never return: the parent's timeout turns that into a failure.
FIFO_CHILD = """
import os, sys, threading
from tolvane import _native
fifo, regular, kind = sys.argv[1:4]

def call(path):
{call}

if kind == "writer":
    call(regular)
    expected = open(regular, "rb").read()
    got = []

    def peer():
        with open(fifo, "rb") as f:
            got.append(f.read())
else:
    expected = call(regular)
    data = open(regular, "rb").read()
    got = None

    def peer():
        with open(fifo, "wb") as f:
            f.write(data)

thread = threading.Thread(target=peer)
thread.start()
result = call(fifo)
thread.join()
print((got[0] if kind == "writer" else result) == expected)
"""

BLOCK_FIELDS = "[(b.header, b.a_x, b.b_x, b.a_y, b.b_y, b.a_z, b.b_z) for b in {}]"
IDEAL_TEXT = '<AB Id="99:9:9" Conway="x" L="1" D="1" n="1">\n<Coeff I=" 1" A="1, 0, 0" B="0, 1, 0"/>\n</AB>\n'

# A writer's text is larger than a pipe's buffer (64 KiB), so the writer
# waits for the reading thread to drain it.
VALUES = "[0.1 * k for k in range(20000)]"

# name: (writer or reader, body of call(path), text of the regular file a reader reads)
FIFO_CALLS = {
    "write_sparse_matrix_market": ("writer", """
    column = _native.SparseRigidityColumn()
    entries = []
    for k, value in enumerate(""" + VALUES + """):
        entry = _native.SparseEntry()
        entry.row, entry.value = k, value
        entries.append(entry)
    column.entries = entries
    m = _native.SparseRigidityMatrix()
    m.row_count, m.column_count, m.nonzero_count, m.columns = len(entries), 1, len(entries), [column]
    _native.ContactStressMap.write_sparse_matrix_market(m, path)""", None),
    "write_vector_market": ("writer", "_native.resolved_tube_write_vector_market(" + VALUES + ", path)", None),
    "write_vector_csv": ("writer", "_native.ContactStressMap.write_vector_csv(" + VALUES + ", path)", None),
    "parse_fseries_multi": ("reader", "return " + BLOCK_FIELDS.format("_native.parse_fseries_multi(path)"), LEGACY),
    "fourier_knot.loadBlocks": ("reader", """
    knot = _native.fourier_knot()
    knot.loadBlocks(path)
    return """ + BLOCK_FIELDS.format("knot.blocks"), LEGACY),
    "parse_ideal_txt_multi": ("reader", "return [b.id for b in _native.parse_ideal_txt_multi(path)]", IDEAL_TEXT),
    # Already six columns: read, and not rewritten.
    "canonicalize_fseries_file_inplace": (
        "reader", "return _native.canonicalize_fseries_file_inplace(path).reason", "0 0 0 0 0 0\n1 0 0 1 0 0\n"),
    "sample_curve_centered": ("reader", "return _native.sample_curve_centered(path, 32)", LEGACY),
    # A block found in no compiled-in text is looked for in this file last.
    "find_ideal_block_by_id": ("reader", """
    os.environ["ZUV_IDEAL_TXT"] = path
    return _native.find_ideal_block_by_id("99:9:9")""", IDEAL_TEXT),
}


@pytest.mark.parametrize("name", FIFO_CALLS)
def test_a_python_thread_at_the_other_end_of_a_fifo_is_not_locked_out(tmp_path, name):
    kind, body, text = FIFO_CALLS[name]
    fifo, regular = tmp_path / "fifo", tmp_path / "regular"
    os.mkfifo(fifo)
    if text is not None:
        regular.write_text(text)
    script = FIFO_CHILD.format(call=textwrap.indent(textwrap.dedent(body).strip(), "    "))
    try:
        # Run in the empty folder, so no data file of the working folder answers a lookup.
        child = subprocess.run([sys.executable, "-c", script, str(fifo), str(regular), kind], cwd=tmp_path,
                               capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the call kept the interpreter lock while it waited on the FIFO")
    assert child.stdout == "True\n", child.stderr


# Under an address-space limit 1 GiB above what the interpreter uses, a
# 3 GiB file (sparse: it takes no disk space) whose text starts with a block
# cannot be read whole. The call must raise MemoryError rather than return
# the blocks it read before memory ran out.
OOM_CHILD = """
import resource, sys
from tolvane import _native
path = sys.argv[1]
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 30), resource.RLIM_INFINITY))
try:
    result = {call}
except MemoryError:
    print("MemoryError")
else:
    print("returned", result)
"""

OOM_CALLS = {
    "parse_ideal_txt_multi": ("len(_native.parse_ideal_txt_multi(path))", IDEAL_TEXT),
    "parse_fseries_multi": ("len(_native.parse_fseries_multi(path))", LEGACY),
    "fourier_knot.loadBlocks": ("_native.fourier_knot().loadBlocks(path)", LEGACY),
    "canonicalize_fseries_file_inplace": ("_native.canonicalize_fseries_file_inplace(path).reason", LEGACY),
}


@pytest.mark.skipif(bool(os.environ.get("TOLVANE_SANITIZED")),
                    reason="the address sanitizer ends the process where operator new would throw std::bad_alloc")
@pytest.mark.parametrize("name", OOM_CALLS)
def test_running_out_of_memory_while_reading_raises_memory_error(tmp_path, name):
    call, text = OOM_CALLS[name]
    path = tmp_path / "huge.txt"
    with open(path, "wb") as f:
        f.write(text.encode())
        f.truncate(3 << 30)
    child = subprocess.run([sys.executable, "-c", OOM_CHILD.format(call=call), str(path)], capture_output=True,
                           text=True, timeout=120)
    assert child.stdout == "MemoryError\n", child.stderr
    with open(path, "rb") as f:
        assert f.read(len(text)) == text.encode()
    assert os.path.getsize(path) == 3 << 30


# A signal handler runs inside the call, at its first poll, which comes after
# the first 64 KiB read from the FIFO: the peer sends the signal only once the
# call has opened the FIFO, and writes the text after. The handler writes a
# file through a binding that lets go of the interpreter lock itself; the
# call's own way of letting it go must not apply to the handler's code (the
# interpreter aborts when the lock is released twice).
HANDLER_CHILD = """
import os, signal, sys, threading
from tolvane import _native
fifo, report = sys.argv[1:3]
handled = []

def handler(signum, frame):
    handled.append(_native.EvidenceReportAPI.write_evidence_report(report, _native.EvidenceReportMeta(), []))

signal.signal(signal.SIGUSR1, handler)
text = "% padding\\n" * 20000 + "0 0 0 0 0 0\\n1 0 0 1 0 0\\n"

def peer():
    with open(fifo, "w") as f:
        os.kill(os.getpid(), signal.SIGUSR1)
        f.write(text)

thread = threading.Thread(target=peer)
thread.start()
reason = _native.canonicalize_fseries_file_inplace(fifo).reason
thread.join()
print(reason, handled, os.path.exists(report))
"""


def test_a_signal_handler_that_writes_a_file_runs_inside_a_call_reading_one(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    child = subprocess.run([sys.executable, "-c", HANDLER_CHILD, str(fifo), str(tmp_path / "report.json")],
                           capture_output=True, text=True, timeout=60)
    assert child.stdout == "already has 6-column j=0 row [True] True\n", child.stderr


# While loadBlocks waits on a FIFO another thread reads the knot's blocks: it
# must see the blocks of before the call, never a knot emptied half-way
# through it, and after the call only the new file's blocks.
LOAD_WHILE_READ_CHILD = """
import sys, threading
from tolvane import _native
fifo, old, new = sys.argv[1:4]
fields = lambda knot: [(b.a_x, b.b_x, b.a_y, b.b_y, b.a_z, b.b_z) for b in knot.blocks]
knot, reference = _native.fourier_knot(), _native.fourier_knot()
knot.loadBlocks(old)
before = fields(knot)
reference.loadBlocks(new)
thread = threading.Thread(target=knot.loadBlocks, args=(fifo,))
thread.start()
with open(fifo, "w") as f:  # returns once loadBlocks has opened the FIFO
    during = fields(knot)
    f.write(open(new).read())
thread.join()
print(len(before), during == before, fields(knot) == fields(reference))
"""


def test_blocks_read_while_load_blocks_waits_on_a_fifo_are_the_old_ones(tmp_path):
    fifo, old, new = tmp_path / "fifo", tmp_path / "old.fseries", tmp_path / "new.fseries"
    os.mkfifo(fifo)
    old.write_text(LEGACY)
    new.write_text(LEGACY.replace("0 1 1", "0 3 5") + "%\n0 0 0 0 0 0\n0 0 7 0 0 0\n")
    child = subprocess.run([sys.executable, "-c", LOAD_WHILE_READ_CHILD, str(fifo), str(old), str(new)],
                           capture_output=True, text=True, timeout=60)
    assert child.stdout == "1 True True\n", child.stderr


# Under a locale whose file system encoding is ASCII a str name holding other
# characters cannot be encoded as os.fsencode would; such a name has always
# been taken as UTF-8, and still opens the file whose name is those bytes.
ASCII_LOCALE_CHILD = """
import sys
from tolvane import _native
folder, plain = sys.argv[1:3]
print(sys.getfilesystemencoding(), _native.sample_curve_centered(folder + "/tr\\u00e8fle.fseries", 16)
      == _native.sample_curve_centered(plain, 16))
"""


def test_a_name_the_locale_cannot_encode_is_read_as_utf8(tmp_path):
    plain = tmp_path / "plain.fseries"
    plain.write_text(LEGACY)
    with open(os.path.join(os.fsencode(tmp_path), "tr\u00e8fle.fseries".encode()), "wb") as f:
        f.write(plain.read_bytes())
    env = dict(os.environ, LC_ALL="C", PYTHONUTF8="0")
    child = subprocess.run([sys.executable, "-c", ASCII_LOCALE_CHILD, str(tmp_path), str(plain)], env=env,
                           capture_output=True, text=True, timeout=60)
    assert child.stdout == "ascii True\n", child.stderr
