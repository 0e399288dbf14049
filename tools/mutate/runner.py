"""Builds and tests one mutant at a time in an existing build tree.

The source under test is saved to a restore journal in the state folder before
the first edit and written back after every mutant, on an exception, on
SIGINT/SIGTERM/SIGHUP, and at the start of the next run if a run was killed
outright. The harness never stages or commits anything.
"""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from dataclasses import dataclass, field
from pathlib import Path

from .mutants import Mutant

KILLED, SURVIVED, NO_BUILD, EQUIVALENT = "killed", "survived", "no-build", "equivalent"


@dataclass
class UnitTests:
    pytest: list[str] = field(default_factory=list)
    gtest: str = ""  # a --gtest_filter; empty: no native tests


def write_atomic(path: Path, data: bytes) -> None:
    """Writes through a temporary file in the target's folder, then renames it into place."""
    path.parent.mkdir(parents=True, exist_ok=True)
    mode = path.stat().st_mode & 0o7777 if path.exists() else 0o644
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.")
    try:
        os.fchmod(fd, mode)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        Path(tmp).unlink(missing_ok=True)
        raise


class Terminated(Exception):
    pass


@contextmanager
def _terminate_as_exception():
    """SIGTERM and SIGHUP unwind like Ctrl-C, so the restore in `finally` runs."""

    def handler(signum, frame):
        raise Terminated(signal.Signals(signum).name)

    old = {s: signal.signal(s, handler) for s in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for s, h in old.items():
            signal.signal(s, h)


class Journal:
    """Original bytes of the files under mutation, kept in the state folder until restored."""

    def __init__(self, root: Path, state: Path):
        self.root = root
        self.dir = state / "restore"

    def _entry(self, rel: str) -> Path:
        return self.dir / hashlib.sha1(rel.encode()).hexdigest()

    def save(self, rel: str, data: bytes) -> None:
        write_atomic(self._entry(rel), json.dumps({"path": rel}).encode() + b"\n" + data)

    def restore_all(self) -> list[str]:
        restored = []
        if not self.dir.is_dir():
            return restored
        for entry in sorted(self.dir.iterdir()):
            if entry.name.startswith("."):
                entry.unlink()
                continue
            head, _, data = entry.read_bytes().partition(b"\n")
            rel = json.loads(head)["path"]
            target = self.root / rel
            if not target.exists() or target.read_bytes() != data:
                write_atomic(target, data)
                restored.append(rel)
            entry.unlink()
        return restored


class Runner:
    def __init__(self, root: Path, build_dir: Path, state: Path, jobs: int = 3, log=print):
        self.root = root
        self.build_dir = build_dir
        self.state = state
        self.jobs = jobs
        self.log = log
        self.journal = Journal(root, state)
        self.overlay = self._make_overlay()

    def close(self) -> None:
        shutil.rmtree(self.overlay, ignore_errors=True)

    # -- environment ------------------------------------------------------------------

    def module_path(self) -> Path:
        found = sorted(self.build_dir.glob("_native*.so"))
        if not found:
            raise SystemExit(f"no _native module in {self.build_dir}: build the package once first")
        return found[0]

    def gtest_binary(self) -> Path:
        return self.build_dir / "tests" / "native" / "zuv_native_tests"

    def _make_overlay(self) -> Path:
        """A package folder that imports the library sources with the module of this build tree."""
        overlay = Path(tempfile.mkdtemp(prefix="overlay.", dir=self.state))
        pkg = overlay / "tolvane"
        pkg.mkdir()
        for item in (self.root / "src" / "tolvane").iterdir():
            if item.name != "__pycache__" and not item.name.startswith("_native"):
                (pkg / item.name).symlink_to(item)
        module = self.module_path()
        (pkg / module.name).symlink_to(module)
        return overlay

    def test_env(self) -> dict[str, str]:
        env = dict(os.environ)
        env["PYTHONPATH"] = str(self.overlay) + os.pathsep + env.get("PYTHONPATH", "")
        env["TOLVANE_NATIVE_TEST_BINARY"] = str(self.gtest_binary())
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        return env

    def check_overlay(self) -> None:
        probe = subprocess.run(
            [sys.executable, "-c", "import tolvane._native as m; print(m.__file__)"],
            env=self.test_env(), cwd=self.root, capture_output=True, text=True,
        )
        loaded = probe.stdout.strip()
        if probe.returncode != 0 or not loaded.startswith(str(self.overlay)):
            raise SystemExit(f"tests would not load the build tree's module (got {loaded or probe.stderr})")

    # -- build and test ---------------------------------------------------------------

    def build(self, tests: UnitTests) -> tuple[bool, str]:
        targets = (["_native"] if tests.pytest else []) + (["zuv_native_tests"] if tests.gtest else [])
        env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(self.jobs))
        proc = subprocess.run(
            ["cmake", "--build", str(self.build_dir), "--target", *targets],
            env=env, capture_output=True, text=True,
        )
        return proc.returncode == 0, proc.stdout[-4000:] + proc.stderr[-4000:]

    def run_tests(self, tests: UnitTests, timeout: float) -> tuple[bool, str]:
        """True when every covering test passes; a crash or a timeout counts as a failure."""
        commands = []
        if tests.gtest:
            commands.append([str(self.gtest_binary()), f"--gtest_filter={tests.gtest}", "--gtest_brief=1"])
        if tests.pytest:
            commands.append([sys.executable, "-m", "pytest", "-x", "-q", "-p", "no:cacheprovider",
                             "--no-header", "-o", "addopts=", *tests.pytest])
        for cmd in commands:
            try:
                proc = subprocess.run(cmd, env=self.test_env(), cwd=self.root, capture_output=True, text=True,
                                      timeout=timeout)
            except subprocess.TimeoutExpired:
                return False, f"timeout after {timeout:.0f} s: {' '.join(cmd[:3])}"
            if proc.returncode != 0:
                return False, (proc.stdout[-3000:] + proc.stderr[-2000:])
        return True, ""

    # -- one unit ---------------------------------------------------------------------

    def run_unit(self, unit: str, mutants: list[Mutant], tests: UnitTests, count: int,
                 equivalent: dict[str, str], only: set[str] | None = None) -> dict:
        path = self.root / unit
        original = path.read_bytes()
        source = original.decode()
        results: list[dict] = []
        ok, out = self.build(tests)
        if not ok:
            raise SystemExit(f"{unit}: the unmutated tree does not build:\n{out}")
        started = time.monotonic()
        passed, out = self.run_tests(tests, timeout=1800)
        baseline = time.monotonic() - started
        if not passed:
            raise SystemExit(f"{unit}: the covering tests fail before any mutation:\n{out}")
        timeout = max(60.0, 10.0 * baseline)
        self.log(f"{unit}: {len(mutants)} candidate mutants, covering tests take {baseline:.1f} s")
        unit_started = time.monotonic()
        tried = 0
        with _terminate_as_exception():
            self.journal.save(unit, original)
            try:
                for m in mutants:
                    if only is not None and m.key not in only:
                        continue
                    if only is None and tried >= count:
                        break
                    record = {"key": m.key, "line": m.line, "operator": m.operator, "diff": m.diff(source)}
                    if m.key in equivalent:
                        record.update(status=EQUIVALENT, reason=equivalent[m.key])
                    else:
                        write_atomic(path, m.apply(source).encode())
                        try:
                            ok, _ = self.build(tests)
                            if not ok:
                                record["status"] = NO_BUILD
                            else:
                                passed, out = self.run_tests(tests, timeout)
                                record["status"] = SURVIVED if passed else KILLED
                                if not passed:
                                    record["killed_by"] = _first_failure(out)
                        finally:
                            write_atomic(path, original)
                    results.append(record)
                    if record["status"] != NO_BUILD:
                        tried += 1
                    self.log(f"  [{tried:3d}] {m.key} line {m.line:4d} {m.operator:10s} {record['status']}")
            finally:
                write_atomic(path, original)
                self.journal.restore_all()
                # Leave the build tree matching the sources again.
                self.build(tests)
        return {"unit": unit, "seconds": round(time.monotonic() - unit_started, 1),
                "baseline_seconds": round(baseline, 1), "mutants": results}


def _first_failure(output: str) -> str:
    for line in output.splitlines():
        if line.startswith(("FAILED ", "[  FAILED  ]", "timeout ")) or "Segmentation" in line:
            return line.strip()[:200]
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1][:200] if lines else ""
