"""Single-filament evolution: "VortexKnotSystem" and "TimeEvolution" from Python."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

NOT_FOUND = "Could not find .fseries file for knot: "
TREFOIL_ROW = "  1.0 0.0 0.0 1.0 0.0 0.0\n  0.0 0.0 0.3 0.0 0.0 0.2\n"


def positions(system):
    return np.array(system.get_positions(), dtype=float).reshape(-1, 3)


def tangents(system):
    return np.array(system.get_tangents(), dtype=float).reshape(-1, 3)


def half_central_differences(p):
    return (np.roll(p, -1, axis=0) - np.roll(p, 1, axis=0)) * 0.5


@pytest.fixture
def knot_dir(tmp_path, monkeypatch):
    """A knot-data folder on the search path, as ZUV_KNOT_DATA_DIR."""
    monkeypatch.setenv("ZUV_KNOT_DATA_DIR", str(tmp_path))
    return tmp_path


# ---- initialisation ----------------------------------------------------------------


def test_new_system_is_empty_and_stays_empty():
    system = _native.VortexKnotSystem()
    assert system.get_positions() == [] and system.get_tangents() == []
    system.evolve(0.1, 3)
    assert system.get_positions() == []


@pytest.mark.parametrize(
    "method, expected",
    [
        pytest.param("initialize_trefoil_knot", [[3, 0, 0], [-2, 0, -1], [1, 0, 0], [-2, 0, 1]], id="trefoil"),
        pytest.param("initialize_figure8_knot", [[3, 0, 0], [0, -1, 0], [-3, 0, 0], [0, 1, 0]], id="figure-eight"),
    ],
)
def test_four_point_parametric_knots(method, expected):
    system = _native.VortexKnotSystem()
    getattr(system, method)(4)
    # sin(kπ) is ~1e-16·k rather than 0, scaled by radii up to 3.
    np.testing.assert_allclose(positions(system), expected, atol=4e-15)
    assert np.array_equal(tangents(system), half_central_differences(positions(system)))


def test_trefoil_tangent_at_first_point():
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(4)
    np.testing.assert_allclose(tangents(system)[0], [0, 0, -1], atol=1e-15)


@pytest.mark.parametrize("method, n", [("initialize_trefoil_knot", 400), ("initialize_figure8_knot", 400)])
def test_default_resolutions(method, n):
    system = _native.VortexKnotSystem()
    getattr(system, method)()
    assert len(system.get_positions()) == n == len(system.get_tangents())


def test_named_knot_from_compiled_in_map():
    system = _native.VortexKnotSystem()
    system.initialize_knot_from_name("3_1")
    p = positions(system)
    assert p.shape == (1000, 3)
    # Sampled from 0 to 2π inclusive: the first point comes back as the last.
    np.testing.assert_allclose(p[-1], p[0], atol=1e-12)
    np.testing.assert_allclose(p.mean(axis=0), 0.0, atol=1e-14)
    np.testing.assert_allclose(tangents(system)[0], (p[1] - p[0]) / 2, atol=1e-12)


def trefoil_at(s):
    return np.stack([(2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s)], axis=1)


def figure8_at(s):
    return np.stack([(2 + np.cos(2 * s)) * np.cos(3 * s), (2 + np.cos(2 * s)) * np.sin(3 * s), np.sin(4 * s)], axis=1)


def fourier_knot_at(knot_id):
    block = _native.load_embedded_knot_block(knot_id)
    return lambda s: (lambda p: p - p.mean(axis=0))(np.array(_native.evaluate_fourier_block(block, s)))


@pytest.mark.parametrize(
    "initialise, curve, n, both_ends",
    [
        pytest.param(lambda s: s.initialize_trefoil_knot(), trefoil_at, 400, False, id="trefoil"),
        pytest.param(lambda s: s.initialize_figure8_knot(), figure8_at, 400, False, id="figure-eight"),
        pytest.param(lambda s: s.initialize_knot_from_name("3_1"), fourier_knot_at("3_1"), 1000, True, id="named-3_1"),
        pytest.param(lambda s: s.initialize_knot_from_name("5_2", 300), fourier_knot_at("5_2"), 300, True,
                     id="named-5_2"),
    ],
)
def test_factories_sample_as_documented(initialise, curve, n, both_ends):
    # The parametric factories sample s = 2 pi i / N, i = 0 .. N-1: the last point is one edge before the
    # first. initialize_knot_from_name samples s = 2 pi i / (N - 1), both ends of [0, 2 pi]: the last point
    # repeats the first and the closing edge has length 0.
    system = _native.VortexKnotSystem()
    initialise(system)
    p = positions(system)
    s = np.arange(n) * (2.0 * np.pi) / (n - 1 if both_ends else n)
    # The library's cos and sin against NumPy's, on coordinates up to 3: a few ulps.
    np.testing.assert_allclose(p, curve(s), rtol=0, atol=1e-14)
    closing = np.linalg.norm(p[0] - p[-1])
    edges = np.linalg.norm(np.diff(p, axis=0), axis=1)
    if both_ends:
        assert closing < 1e-14
    else:
        assert closing == pytest.approx(np.linalg.norm(p[1] - p[0]), rel=1e-12)   # the curves' symmetry
        assert edges.min() < closing < edges.max()


def test_the_trefoils_last_point_is_one_edge_from_the_first():
    # The figure the stub quotes: (2.99741, -0.09420, -0.04711) against (3, 0, 0).
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(400)
    np.testing.assert_allclose(positions(system)[[0, -1]], [[3, 0, 0], [2.99741, -0.09420, -0.04711]], atol=5e-6)


def test_compiled_in_map_wins_over_disk(knot_dir):
    (knot_dir / "knot.1_1.fseries").write_text("% not a ring\n  5.0 0.0 0.0 5.0 0.0 0.0\n")
    system = _native.VortexKnotSystem()
    system.initialize_knot_from_name("1_1", 9)
    np.testing.assert_allclose(np.linalg.norm(positions(system)[0] - positions(system)[4]), 2.0, rtol=1e-12)


def test_named_knot_from_disk(knot_dir):
    (knot_dir / "knot.disk_knot.fseries").write_text("% made up\n" + TREFOIL_ROW)
    system = _native.VortexKnotSystem()
    system.initialize_knot_from_name("disk_knot", 50)
    p = positions(system)
    assert p.shape == (50, 3)
    np.testing.assert_allclose(p[-1], p[0], atol=1e-12)


def test_resolution_zero():
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(0)
    assert system.get_positions() == []
    system.initialize_knot_from_name("3_1", 0)
    assert system.get_positions() == []


def test_resolution_zero_from_disk_fails_to_load(knot_dir):
    path = knot_dir / "knot.disk_knot.fseries"
    path.write_text(TREFOIL_ROW)
    system = _native.VortexKnotSystem()
    with pytest.raises(RuntimeError) as info:
        system.initialize_knot_from_name("disk_knot", 0)
    assert str(info.value) == f"Failed to load knot disk_knot from {path}"


def test_file_without_block_fails_to_load(knot_dir):
    path = knot_dir / "knot.empty_knot.fseries"
    path.write_text("% no coefficient rows\n")
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(10)
    with pytest.raises(RuntimeError) as info:
        system.initialize_knot_from_name("empty_knot", 20)
    assert str(info.value) == f"Failed to load knot empty_knot from {path}"
    assert len(system.get_positions()) == 10


def test_resolution_one():
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(1)
    assert system.get_positions() == [[3.0, 0.0, 0.0]] and system.get_tangents() == [[0.0, 0.0, 0.0]]
    system.initialize_knot_from_name("3_1", 1)
    # Its parameter is 0/0.
    assert all(math.isnan(c) for c in system.get_positions()[0] + system.get_tangents()[0])


def test_unknown_knot_keeps_previous_filament():
    system = _native.VortexKnotSystem()
    system.initialize_figure8_knot(12)
    before = system.get_positions()
    with pytest.raises(RuntimeError) as info:
        system.initialize_knot_from_name("no_such_knot_9_99")
    assert str(info.value) == NOT_FOUND + "no_such_knot_9_99"
    assert system.get_positions() == before


def test_oversized_resolution_is_refused_and_keeps_filament():
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(5)
    for method, args in (("initialize_trefoil_knot", ()), ("initialize_figure8_knot", ()),
                         ("initialize_knot_from_name", ("3_1",))):
        with pytest.raises(ValueError) as info:
            getattr(system, method)(*args, resolution=2**24 + 1)
        assert str(info.value) == "resolution must be at most 16777216."
    assert len(system.get_positions()) == 5


def test_resolution_at_the_limit_passes_the_size_check():
    # 2^24 itself is allowed: an unknown knot then fails only for its name,
    # before anything is sampled.
    system = _native.VortexKnotSystem()
    with pytest.raises(RuntimeError) as info:
        system.initialize_knot_from_name("no_such_knot_9_99", 2**24)
    assert str(info.value) == NOT_FOUND + "no_such_knot_9_99"


def test_doc_strings():
    cls = _native.VortexKnotSystem
    assert cls.__init__.__doc__.endswith("Initialize a VortexKnotSystem with optional circulation parameter.\n")
    assert cls.evolve.__doc__.endswith("Evolve vortex knot using Biot–Savart dynamics.\n")
    assert cls.initialize_knot_from_name.__doc__.endswith(
        "Initialize any knot from bundled .fseries file by identifier.\n")


@pytest.mark.parametrize(
    ("member", "arguments", "doc"),
    [
        ("__init__", ["self", "circulation"], "Initialize a VortexKnotSystem with optional circulation parameter."),
        ("initialize_trefoil_knot", ["self", "resolution"], "Initialize a trefoil knot with given resolution."),
        ("initialize_figure8_knot", ["self", "resolution"], "Initialize a figure-eight knot with given resolution."),
        ("initialize_knot_from_name", ["self", "knot_id", "resolution"],
         "Initialize any knot from bundled .fseries file by identifier."),
        ("evolve", ["self", "dt", "steps"], "Evolve vortex knot using Biot\u2013Savart dynamics."),
        ("get_positions", ["self"], "Get current 3D positions of the knot."),
        ("get_tangents", ["self"], "Get current tangent vectors of the knot."),
    ],
)
def test_members_in_order_with_argument_names_and_doc_strings(overloads, signature_arguments, member, arguments, doc):
    members = [n for n in vars(_native.VortexKnotSystem) if not n.startswith("_") or n == "__init__"]
    assert members == ["__init__", "initialize_trefoil_knot", "initialize_figure8_knot", "initialize_knot_from_name",
                       "evolve", "get_positions", "get_tangents"]
    ((signature, text),) = overloads(getattr(_native.VortexKnotSystem, member))
    assert text == doc
    assert signature_arguments(signature) == arguments


# "TimeEvolution" members: argument names (after self) and defaults, registered without doc strings.
TIME_EVOLUTION = [
    ("__init__", ["initial_positions", "initial_tangents", "gamma"], {"gamma": "1.0"}),
    ("evolve", ["dt", "steps"], {}),
    ("get_positions", [], {}),
    ("get_tangents", [], {}),
]


@pytest.mark.parametrize("member, arguments, defaults", TIME_EVOLUTION, ids=[row[0] for row in TIME_EVOLUTION])
def test_time_evolution_surface(member, arguments, defaults, overloads, signature_arguments, signature_defaults):
    [(signature, doc)] = overloads(getattr(_native.TimeEvolution, member))
    assert signature_arguments(signature) == ["self", *arguments]
    assert signature_defaults(signature) == defaults
    assert doc == ""
    assert [name for name in vars(_native.TimeEvolution) if not name.startswith("_")] == [
        row[0] for row in TIME_EVOLUTION[1:]]


# ---- stepping ------------------------------------------------------------------------


@pytest.mark.parametrize("method", ["initialize_trefoil_knot", "initialize_figure8_knot"])
def test_parametric_knots_evolve(method):
    system = _native.VortexKnotSystem()
    getattr(system, method)(60)
    start = positions(system)
    system.evolve(0.01, 0)
    assert np.array_equal(positions(system), start)
    system.evolve(0.01, 3)
    p = positions(system)
    assert np.isfinite(p).all() and not np.array_equal(p, start)
    assert np.array_equal(tangents(system), half_central_differences(p))


def test_one_step_is_forward_euler_of_point_velocity():
    system = _native.VortexKnotSystem(circulation=1.5)
    system.initialize_trefoil_knot(30)
    p, t = system.get_positions(), system.get_tangents()
    velocity = np.array([_native.biot_savart_velocity(q, p, t, 1.5) for q in p])
    system.evolve(0.02, 1)
    assert np.array_equal(positions(system), velocity * 0.02 + np.array(p))


def test_circulation_is_kept_by_initialisers():
    moved = []
    for circulation in (1.0, 2.0):
        system = _native.VortexKnotSystem(circulation=circulation)
        system.initialize_trefoil_knot(resolution=100)
        start = positions(system)
        system.evolve(0.001, 1)
        moved.append(positions(system) - start)
    # Velocities scale exactly; adding them to the positions rounds.
    np.testing.assert_allclose(moved[1], 2 * moved[0], rtol=1e-9, atol=1e-15)


def test_time_evolution_refuses_negative_steps():
    # Its step count is signed; handed on unsigned it would run for ~2^64 steps.
    system = _native.TimeEvolution([[0, 0, 0]], [[1, 0, 0]])
    with pytest.raises(ValueError) as info:
        system.evolve(0.1, -1)
    assert str(info.value) == "steps must be non-negative."
    system.evolve(0.1, 0)  # zero steps is allowed and moves nothing
    assert system.get_positions() == [[0.0, 0.0, 0.0]]


@pytest.mark.parametrize(
    "method, args",
    [
        pytest.param("evolve", (0.1, -1), id="evolve-steps"),
        pytest.param("initialize_trefoil_knot", (-1,), id="trefoil-resolution"),
        pytest.param("initialize_figure8_knot", (-1,), id="figure8-resolution"),
        pytest.param("initialize_knot_from_name", ("3_1", -1), id="named-resolution"),
    ],
)
def test_vortex_knot_system_counts_are_unsigned(method, args):
    # The binding layer refuses a negative size before any native code runs.
    system = _native.VortexKnotSystem()
    system.initialize_trefoil_knot(6)
    before = system.get_positions()
    with pytest.raises(TypeError):
        getattr(system, method)(*args)
    assert system.get_positions() == before


def test_ring_translates_at_biot_savart_speed():
    # "1_1" is the unit circle in the xy-plane, sampled with its first point
    # repeated as the last (the two copies skip each other). By symmetry every
    # point has the same velocity, along the axis, so forward Euler only moves
    # the ring: shape, radius and length are kept up to rounding accumulated
    # over the steps (1e-11 for 500 steps of size ~1e-3 on unit lengths). dt is
    # small enough that grid-scale modes (frequency ~Γ/(4π ds²) ≈ 20) do not
    # grow: ω·dt = 0.04.
    n, dt, steps = 100, 0.002, 500
    system = _native.VortexKnotSystem()
    system.initialize_knot_from_name("1_1", n)
    start, t = positions(system), tangents(system)
    speed = _native.biot_savart_velocity(start[0].tolist(), start.tolist(), t.tolist(), 1.0)
    assert speed[0] == 0.0 and speed[1] == 0.0 and speed[2] > 0.0
    system.evolve(dt, steps)
    end = positions(system)
    moved = end - start
    np.testing.assert_allclose(moved[:, 2], speed[2] * dt * steps, rtol=1e-11)
    np.testing.assert_allclose(moved[:, :2], 0.0, atol=1e-11)
    ring = end[:-1]  # without the repeated point
    radius = np.linalg.norm(ring - ring.mean(axis=0), axis=1)
    np.testing.assert_allclose(radius, 1.0, atol=1e-11)
    length = np.linalg.norm(np.diff(end, axis=0), axis=1).sum()
    assert length == pytest.approx(np.linalg.norm(np.diff(start, axis=0), axis=1).sum(), rel=1e-11)


# ---- TimeEvolution -----------------------------------------------------------------


def test_time_evolution_first_step_uses_caller_tangents():
    system = _native.VortexKnotSystem()
    system.initialize_figure8_knot(20)
    p = system.get_positions()
    own = (np.array(system.get_tangents()) * 1.7).tolist()
    evo = _native.TimeEvolution(p, own)
    assert evo.get_positions() == p and evo.get_tangents() == own
    velocity = np.array([_native.biot_savart_velocity(q, p, own, 1.0) for q in p])
    evo.evolve(0.05, 1)
    assert np.array_equal(positions(evo), velocity * 0.05 + np.array(p))
    assert np.array_equal(tangents(evo), half_central_differences(positions(evo)))


def test_time_evolution_gamma():
    p = [[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]]
    t = [[0, 1, 0], [-1, 0, 0], [0, -1, 0], [1, 0, 0]]
    a, b = _native.TimeEvolution(p, t), _native.TimeEvolution(p, t, gamma=3.0)
    a.evolve(0.1, 1)
    b.evolve(0.1, 1)
    np.testing.assert_allclose(positions(b) - p, 3 * (positions(a) - p), rtol=1e-14, atol=1e-16)


def test_coincident_points_do_not_move_each_other():
    evo = _native.TimeEvolution([[0.5, 0, 0], [0.5, 0, 0]], [[0, 1, 0], [0, 0, 1]], 1.0)
    evo.evolve(0.1, 4)
    assert evo.get_positions() == [[0.5, 0.0, 0.0], [0.5, 0.0, 0.0]]


@pytest.mark.parametrize("n_tangents", [1, 3], ids=["fewer", "more"])
def test_time_evolution_needs_one_tangent_per_point(n_tangents):
    with pytest.raises(ValueError) as info:
        _native.TimeEvolution([[0, 0, 0], [1, 0, 0]], [[0, 1, 0]] * n_tangents)
    assert str(info.value) == "initial_tangents must have as many entries as initial_positions."


def evolving_trefoil(cls):
    if cls == "VortexKnotSystem":
        system = _native.VortexKnotSystem()
        system.initialize_trefoil_knot(2000)
        return system
    donor = evolving_trefoil("VortexKnotSystem")
    return _native.TimeEvolution(donor.get_positions(), donor.get_tangents())


@pytest.mark.parametrize("n", [0, 1], ids=["empty", "one-point"])
def test_ctrl_c_stops_many_steps_of_a_tiny_filament(n, interrupted_after):
    # Each step counts n² + 1 terms, so even a filament with no pair to sum
    # polls within seconds over 2^31 - 1 steps.
    system = _native.TimeEvolution([[0.0, 0.0, 0.0]] * n, [[1.0, 0.0, 0.0]] * n)
    assert interrupted_after(lambda: system.evolve(1e-3, 2**31 - 1)) < 2.0


@pytest.mark.parametrize("cls", ["VortexKnotSystem", "TimeEvolution"])
def test_ctrl_c_stops_evolve_after_whole_steps(cls, interrupted_after):
    # 2,000 points: 4e6 point-sample terms per step, so 10^6 steps would run for hours.
    system = evolving_trefoil(cls)
    assert interrupted_after(lambda: system.evolve(1e-6, 10**6)) < 2.0
    # Stopped between or inside a step, the filament holds whole steps: its
    # tangents are the half central differences of its positions.
    p = positions(system)
    assert np.isfinite(p).all()
    assert np.array_equal(tangents(system), half_central_differences(p))
