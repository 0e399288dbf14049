"""Ctrl-C reaches the long-running calls: a SIGINT sent from a timer thread
interrupts them with KeyboardInterrupt within a second.

Each call runs in a child interpreter and the timer thread lives in this one:
the child holds its interpreter lock for the whole call, so a timer thread of
its own could not run until the call ended, whereas a terminal's Ctrl-C, like
this signal, arrives from outside. A call that ignored the signal only times
out its child instead of hanging or killing the test session.
"""

from __future__ import annotations

import ast
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest

# Every call below would run for minutes (most for hours) if not interrupted.
SETUP = {
    "vortex-knot-system": """
        system = _native.VortexKnotSystem()
        system.initialize_trefoil_knot(300)
        call = lambda: system.evolve(1e-6, 10**9)
    """,
    "time-evolution": """
        system = _native.VortexKnotSystem()
        system.initialize_trefoil_knot(300)
        evolution = _native.TimeEvolution(system.get_positions(), system.get_tangents())
        call = lambda: evolution.evolve(1e-6, 2**31 - 1)
    """,
    "describe-fourier-block": """
        call = lambda: _native.describe_fourier_block(trefoil, 2**24)
    """,
    "min-self-distance-exactish": """
        call = lambda: _native.min_self_distance_exactish(trefoil, 2**24)
    """,
    "min-self-distance-sampled": """
        points = _native.evaluate_fourier_block(trefoil, [i * 1e-5 for i in range(300_000)])
        call = lambda: _native.min_self_distance_sampled(points)
    """,
    "length-exact": """
        call = lambda: _native.length_exact(wide, 2**24)
    """,
    "bending-energy-exact": """
        call = lambda: _native.bending_energy_exact(wide, 2**24)
    """,
}

CHILD = """
from tolvane import _native

trefoil = _native.FourierBlock()
trefoil.a_x, trefoil.b_x = [0.0, 0.0, 0.0], [1.0, 2.0, 0.0]
trefoil.a_y, trefoil.b_y = [1.0, -2.0, 0.0], [0.0, 0.0, 0.0]
trefoil.a_z, trefoil.b_z = [0.0, 0.0, 0.0], [0.0, 0.0, -1.0]
wide = _native.FourierBlock()  # 4000 harmonics: a sample costs about 0.1 ms
wide.a_x = wide.b_y = [1.0 / (k + 1) ** 2 for k in range(4000)]
{setup}
print("ready", flush=True)
try:
    call()
except KeyboardInterrupt:
    print("interrupted", flush=True)
else:
    print("finished", flush=True)
"""


@pytest.mark.usefixtures("default_sigint_handler")  # a child started under it raises KeyboardInterrupt on SIGINT
@pytest.mark.parametrize("setup", SETUP.values(), ids=SETUP.keys())
def test_sigint_from_a_timer_thread_interrupts_within_a_second(setup):
    script = CHILD.format(setup=textwrap.dedent(setup))
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        sent = []

        def interrupt():
            sent.append(time.monotonic())
            child.send_signal(signal.SIGINT)

        timer = threading.Timer(0.3, interrupt)
        watchdog = threading.Timer(60.0, child.kill)  # ends the read below if the call ignores the signal
        timer.start()
        watchdog.start()
        outcome = child.stdout.readline()
        received = time.monotonic()
        watchdog.cancel()
        timer.join()
        if outcome != "interrupted\n":
            child.kill()
            pytest.fail(f"child said {outcome!r}; its stderr:\n{child.communicate()[1]}")
        assert received - sent[0] < 1.0
        assert child.wait(timeout=60) == 0
    finally:
        if child.poll() is None:
            child.kill()
        child.communicate()


# A test that sends SIGINT needs Python's own handler, which a process started with SIGINT ignored (a background job
# of a script, nohup) does not have: the default_sigint_handler fixture installs it, and interrupted_after uses it.
SENDS_SIGINT = re.compile(r"SIGINT|kill -INT|interrupted_after")


def test_every_test_that_sends_sigint_installs_pythons_handler():
    tests, here = Path(__file__).resolve().parents[1], test_every_test_that_sends_sigint_installs_pythons_handler.__name__
    sending, bare = [], []
    for path in sorted(tests.rglob("test_*.py")):
        text = path.read_text()
        module = ast.parse(text)
        marked_module = any(isinstance(node, ast.Assign) and "default_sigint_handler" in ast.unparse(node)
                            for node in module.body if "pytestmark" in ast.unparse(node))
        for node in ast.walk(module):
            if not isinstance(node, ast.FunctionDef) or not node.name.startswith("test_") or node.name == here:
                continue
            if not SENDS_SIGINT.search(ast.get_source_segment(text, node)):
                continue
            name = f"{path.relative_to(tests)}::{node.name}"
            sending.append(name)
            arguments = {argument.arg for argument in node.args.args}
            decorated = any("default_sigint_handler" in ast.unparse(d) for d in node.decorator_list)
            if not (marked_module or decorated or arguments & {"default_sigint_handler", "interrupted_after"}):
                bare.append(name)
    assert len(sending) > 10 and not bare, bare
