"""Upgrading legacy .fseries files whose first coefficient row has three columns."""

from __future__ import annotations

import math
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from tolvane import _native

ZERO_ROW = "    0.000000" * 6
UPGRADED = "upgraded leading 3-col zeros row to 6-col j=0 row"
ALREADY = "already has 6-column j=0 row"
LEGACY = "file appears to be 3-column legacy throughout; not auto-converted"
NO_ROWS = "no numeric rows found"
NO_SECOND = "no second numeric row"

# (text before, numeric rows, reason, text after; None = unchanged)
CASES = {
    "comments_and_blanks_only": ("% header\n\n   \t\n  % indented comment 1 2 3\n\r\n", 0, NO_ROWS, None),
    "empty_file": ("", 0, NO_ROWS, None),
    "three_zeros_then_six_columns": (
        "% trefoil\n0 0 0\n1 0 0 1 0 0\n0 2 -2 0 0 0\n",
        3,
        UPGRADED,
        "% trefoil\n" + ZERO_ROW + "\n1 0 0 1 0 0\n0 2 -2 0 0 0\n",
    ),
    "three_non_zero_numbers_are_lost": (
        "1.5 -2 3e1\n1 0 0 1 0 0\n",
        2,
        UPGRADED,
        ZERO_ROW + "\n1 0 0 1 0 0\n",
    ),
    "already_six_columns": ("% h\n0 0 0 0 0 0\n1 0 0 1 0 0\n", 2, ALREADY, None),
    "two_three_column_rows_first": ("0 0 0\n1 2 3\n1 0 0 1 0 0\n", 3, LEGACY, None),
    "one_numeric_row": ("% h\n0 0 0\n", 1, NO_SECOND, None),
    "word_ends_the_row_at_three_numbers": (
        "1 2 3 x 4\n1 0 0 1 0 0\n",
        2,
        UPGRADED,
        ZERO_ROW + "\n1 0 0 1 0 0\n",
    ),
    "four_five_and_seven_numbers_are_no_rows": (
        "1 2 3 4\n1 2 3 4 5\n1 2 3 4 5 6 7\n0 0 0\n1 0 0 1 0 0\n",
        2,
        UPGRADED,
        "1 2 3 4\n1 2 3 4 5\n1 2 3 4 5 6 7\n" + ZERO_ROW + "\n1 0 0 1 0 0\n",
    ),
    "hash_line_with_numbers_is_skipped": (
        "# 1 2 3\n0 0 0\n1 0 0 1 0 0\n",
        2,
        UPGRADED,
        "# 1 2 3\n" + ZERO_ROW + "\n1 0 0 1 0 0\n",
    ),
    "crlf_lines_keep_their_cr": (
        "% h\r\n0 0 0\r\n1 0 0 1 0 0\r\n\r\n",
        2,
        UPGRADED,
        "% h\r\n" + ZERO_ROW + "\n1 0 0 1 0 0\r\n\r\n",
    ),
    "last_line_gets_a_line_feed": (
        "0 0 0\n% between\n\n1 0 0 1 0 0",
        2,
        UPGRADED,
        ZERO_ROW + "\n% between\n\n1 0 0 1 0 0\n",
    ),
}


@pytest.mark.parametrize("before, rows, reason, after", CASES.values(), ids=CASES.keys())
def test_canonicalize_cases(tmp_path, before, rows, reason, after):
    path = tmp_path / "knot.fseries"
    path.write_bytes(before.encode())
    result = _native.canonicalize_fseries_file_inplace(str(path))
    assert (result.path, result.found_numeric_rows, result.reason) == (str(path), rows, reason)
    assert result.changed == (after is not None)
    assert path.read_bytes() == (before if after is None else after).encode()
    assert os.listdir(tmp_path) == ["knot.fseries"]


def test_second_run_leaves_the_upgraded_file_untouched(tmp_path):
    path = tmp_path / "knot.fseries"
    path.write_text("0 0 0\n1 0 0 1 0 0\n")
    assert _native.canonicalize_fseries_file_inplace(str(path)).changed
    upgraded = os.stat(path)
    second = _native.canonicalize_fseries_file_inplace(str(path))
    assert (second.changed, second.reason, second.found_numeric_rows) == (False, ALREADY, 2)
    # Same inode and modification time: the file was not written again.
    assert (os.stat(path).st_ino, os.stat(path).st_mtime_ns) == (upgraded.st_ino, upgraded.st_mtime_ns)


@pytest.mark.parametrize("kind", ["missing", "directory"])
def test_unreadable_path_raises_cannot_open(tmp_path, kind):
    path = tmp_path / "knot.fseries"
    if kind == "directory":
        path.mkdir()
    with pytest.raises(RuntimeError) as error:
        _native.canonicalize_fseries_file_inplace(str(path))
    assert str(error.value) == "cannot open file: " + str(path)


@pytest.mark.parametrize(
    "mode",
    [
        0o600,
        0o640,
        # A read-only file is rewritten only by a process that may write it anyway.
        pytest.param(0o444, marks=pytest.mark.skipif(os.geteuid() != 0, reason="needs root to write a 0444 file")),
        0o755,
    ],
)
def test_upgrade_keeps_the_permission_bits(tmp_path, mode):
    path = tmp_path / "knot.fseries"
    path.write_text("0 0 0\n1 0 0 1 0 0\n")
    os.chmod(path, mode)
    assert _native.canonicalize_fseries_file_inplace(str(path)).changed
    assert os.stat(path).st_mode & 0o7777 == mode


def test_upgrade_through_a_link_rewrites_its_target(tmp_path):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / "knot.fseries"
    target.write_text("0 0 0\n1 0 0 1 0 0\n")
    link = tmp_path / "link.fseries"
    link.symlink_to(os.path.join("data", "knot.fseries"))
    result = _native.canonicalize_fseries_file_inplace(str(link))
    assert (result.path, result.changed) == (str(link), True)
    assert os.readlink(link) == os.path.join("data", "knot.fseries")
    assert target.read_text() == ZERO_ROW + "\n1 0 0 1 0 0\n"
    assert sorted(os.listdir(tmp_path / "data")) == ["knot.fseries"]


# A child process with a 64 KiB file size limit upgrades a file of about
# 200 KiB (reading it is not limited). SIGXFSZ is ignored, so the write fails
# with EFBIG instead of killing the process.
FAILING_WRITE = textwrap.dedent(
    """
    import resource, signal, sys
    from tolvane import _native
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
    try:
        _native.canonicalize_fseries_file_inplace(sys.argv[1])
    except RuntimeError as error:
        print(error)
        sys.exit(0)
    sys.exit(3)
    """
)


def test_failed_write_leaves_the_old_file(tmp_path):
    path = tmp_path / "knot.fseries"
    old = ("0 0 0\n" + "1 0 0 1 0 0\n" * 20000).encode()
    path.write_bytes(old)
    child = subprocess.run(
        [sys.executable, "-c", FAILING_WRITE, str(path)], capture_output=True, text=True, timeout=120
    )
    assert child.returncode == 0, child.stdout + child.stderr
    assert child.stdout.strip() == "cannot write file: " + str(path)
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["knot.fseries"]


# The child says "ready" just before the call; Ctrl-C, like the signal the
# test sends, comes from outside the process.
INTERRUPTED_UPGRADE = textwrap.dedent(
    """
    import sys
    from tolvane import _native
    print("ready", flush=True)
    try:
        _native.canonicalize_fseries_file_inplace(sys.argv[1])
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    else:
        print("finished", flush=True)
    """
)


@pytest.mark.usefixtures("default_sigint_handler")
def test_ctrl_c_during_an_upgrade_leaves_the_old_file(tmp_path):
    path = tmp_path / "knot.fseries"
    # Two million rows take about a second to read, examine and rewrite, so
    # the signal arrives in the middle of the call.
    old = ("0 0 0\n" + "1 2 3 4 5 6\n" * 2_000_000).encode()
    path.write_bytes(old)
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_UPGRADE, str(path)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.2)
        child.send_signal(signal.SIGINT)
        outcome, errors = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert outcome == "interrupted\n", errors
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["knot.fseries"]


def test_upgrade_shifts_every_harmonic_up_by_one(tmp_path):
    # The reader skips three-column rows and numbers six-column rows from
    # harmonic 1, so the zero row becomes harmonic 1 and the unit circle
    # (cos s, sin s) becomes (cos 2s, sin 2s), a circle run twice.
    path = tmp_path / "knot.fseries"
    path.write_text("0 0 0\n1 0 0 1 0 0\n")
    n = 512
    # 512 chords summed: rounding stays near 1e-14 relative.
    assert _native.curve_length_from_fseries(str(path), n) == pytest.approx(2 * n * math.sin(math.pi / n), rel=1e-13)
    assert _native.canonicalize_fseries_file_inplace(str(path)).changed
    assert _native.curve_length_from_fseries(str(path), n) == pytest.approx(
        2 * n * math.sin(2 * math.pi / n), rel=1e-13
    )
    [block] = _native.parse_fseries_multi(str(path))
    assert (block.a_x, block.b_y) == ([0.0, 1.0], [0.0, 1.0])
