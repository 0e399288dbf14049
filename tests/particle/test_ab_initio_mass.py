"""The ab initio evaluator: ideal blocks to filaments, relaxation, length and mass.

Small block texts reach the evaluator through a temporary database named by
ZUV_IDEAL_DATABASE, under ids no compiled-in file carries (97:…). Checks on the
data recompute from the block's own rows, never from stored figures, so they
hold for whatever curves the data set carries.
"""

from __future__ import annotations

import math
import os
import re
import subprocess
import time

import numpy as np
import pytest

CORE_DIAMETER = 2.81794034e-15
LINE_TENSION = 14.5267535
JOULE_PER_MEV = 1.602176634e-13

ID_MESSAGE = (
    "[!] Tolvane: ParticleEvaluator requires ideal.txt AB id (n:m:k). Non-canon geometry refs (KnotPlot/Tesmark) "
    "are blocked for CanonMass. Set allow_non_canonical_geometry_for_research_only=True for research only. Got: "
)


def catalogue_message(ab_id):
    return f"[!] Tolvane: Knoop ID {ab_id} niet gevonden in ideal.txt / ideal catalog."


def database_message(ab_id):
    return f"[!] Tolvane: Knoop ID {ab_id} niet gevonden in database."


@pytest.fixture
def database(monkeypatch, tmp_path):
    """database(text): serves `text` as the environment's ideal database."""
    monkeypatch.chdir(tmp_path)
    for name in ("ZUV_KNOT_DATA_DIR", "ZUV_RESOURCE_DIR", "ZUV_IDEAL_TXT"):
        monkeypatch.delenv(name, raising=False)
    path = tmp_path / "database.txt"

    def serve(text):
        path.write_text(text)
        monkeypatch.setenv("ZUV_IDEAL_DATABASE", str(path))

    return serve


def coeff(i, a, b):
    a_text = ",".join(f"{x:.6f}" for x in a)
    b_text = ",".join(f"{x:.6f}" for x in b)
    i_attr = "" if i is None else f' I="{i:3d}"'
    return f'<Coeff{i_attr} A="{a_text}" B="{b_text}" />\n'


def ab_block(ab_id, body):
    return f'<AB Id="{ab_id}" D="1.000000">\n{body}</AB>\n'


UNKNOT_ROW = coeff(1, (1, 0, 0), (0, 1, 0))


# ------------------------------------------------------------------ form check


@pytest.mark.parametrize("ab_id", ["3:1:1", "3:1", "10:123:1"])
def test_canonical_ids_pass_the_form_check(native, database, ab_id):
    # None of them is in the served database's catalogue beyond the compiled-in
    # blocks; passing the check means any failure is a lookup one.
    try:
        native.ParticleEvaluator(ab_id, 8)
    except RuntimeError as error:
        assert str(error) == catalogue_message(ab_id)


@pytest.mark.parametrize("ab_id", ["3_1", "3:1:", ":3:1", "3::1", "3:1:a", ""])
def test_malformed_ids_are_blocked_unless_for_research(native, database, ab_id):
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator(ab_id)
    assert str(error.value) == ID_MESSAGE + ab_id
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator(ab_id, allow_non_canonical_geometry_for_research_only=True)
    assert str(error.value) == catalogue_message(ab_id)


def test_research_flag_lets_any_id_reach_the_database(native, database):
    database(ab_block("knot_a", UNKNOT_ROW))
    evaluator = native.ParticleEvaluator("knot_a", 4, True)
    assert len(evaluator.get_filaments()) == 1


@pytest.mark.parametrize(
    "text, ab_id",
    [
        ('<AB D="1" Id="97:1:5">\n' + UNKNOT_ROW + "</AB>\n", "97:1:5"),
        ('<AB  Id="97:1:6">\n' + UNKNOT_ROW + "</AB>\n", "97:1:6"),
        (ab_block("97:1:7", '<Component I="1">\n' + UNKNOT_ROW), "97:1:7"),
    ],
    ids=["attribute_before_id", "two_spaces", "component_never_closed"],
)
def test_block_found_but_not_built_gives_the_database_message(native, database, text, ab_id):
    database(text)
    assert native.find_ideal_ab_block_by_id(ab_id) != ""
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator(ab_id, 4)
    assert str(error.value) == database_message(ab_id)


def test_id_pattern_ends_with_its_quote(native, database):
    database(ab_block("97:1:10", UNKNOT_ROW))
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator("97:1:1", 4)
    assert str(error.value) == catalogue_message("97:1:1")
    assert len(native.ParticleEvaluator("97:1:10", 4).get_filaments()) == 1


# ------------------------------------------------------------------- parsing


def test_unknot_row_samples_the_unit_circle(native, database):
    database(ab_block("97:2:1", UNKNOT_ROW))
    points = np.array(native.ParticleEvaluator("97:2:1", 4).get_filaments()[0])
    # cos/sin of multiples of pi/2 are exact up to one rounding of 2*pi.
    np.testing.assert_allclose(points, [[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]], atol=1e-15)


def circle_points(n, offset=(0.0, 0.0, 0.0), radius=1.0, harmonic=1):
    t = np.arange(n) * 6.283185307179586 / n
    return np.stack([radius * np.cos(harmonic * t), radius * np.sin(harmonic * t), np.zeros(n)], axis=1) + np.array(
        offset)


# The database reader's harmonic limit, shared by the evaluator.
HARMONIC_LIMIT = 65536


@pytest.mark.parametrize(
    "body, expected",
    [
        (coeff(None, (2, 0, 0), (0, 2, 0)), circle_points(6, radius=2.0)),
        (coeff(1, (1, 0, 0), (0, 1, 0)) + coeff(HARMONIC_LIMIT + 1, (5, 5, 5), (5, 5, 5))
         + coeff(-1, (5, 5, 5), (5, 5, 5)), circle_points(6)),
        (UNKNOT_ROW + coeff(20, (0.5, 0, 0), (0, 0.5, 0)) + coeff(HARMONIC_LIMIT, (0.25, 0, 0), (0, 0.25, 0)),
         circle_points(6) + circle_points(6, radius=0.5, harmonic=20)
         + circle_points(6, radius=0.25, harmonic=HARMONIC_LIMIT)),
        (UNKNOT_ROW + '<Coeff I="2" A="3,3,3" />\n', circle_points(6)),
        (UNKNOT_ROW + coeff(1, (3, 0, 0), (0, 3, 0)), circle_points(6, radius=3.0)),
        (coeff(0, (1, 2, 3), (9, 9, 9)), np.tile([1.0, 2.0, 3.0], (6, 1))),
        ("", np.zeros((6, 3))),
        (coeff(0, (0.5, -1, 0), (7, 7, 7)) + UNKNOT_ROW, circle_points(6, offset=(0.5, -1.0, 0.0))),
    ],
    ids=[
        "row_without_i_is_harmonic_1",
        "harmonics_past_the_limit_or_negative_dropped",
        "harmonics_from_20_to_the_limit_summed",
        "row_without_b_ignored",
        "later_row_replaces_earlier",
        "offset_only",
        "no_rows",
        "offset_plus_circle_b0_unused",
    ],
)
def test_component_rows(native, database, body, expected):
    database(ab_block("97:3:1", body))
    points = np.array(native.ParticleEvaluator("97:3:1", 6).get_filaments()[0])
    np.testing.assert_allclose(points, expected, atol=1e-14)  # a few roundings of unit-size terms


def component(index, offset):
    return f'<Component I="{index}">\n' + coeff(0, offset, (0, 0, 0)) + UNKNOT_ROW + "</Component>\n"


def test_components_in_block_order_and_an_unclosed_one_ends_the_parse(native, database):
    body = component(1, (0, 0, 0)) + component(2, (10, 0, 0)) + component(3, (0, 10, 0))
    database(ab_block("97:4:1", body) + ab_block("97:4:2", body + '<Component I="4">\n' + UNKNOT_ROW))
    for ab_id in ("97:4:1", "97:4:2"):
        filaments = native.ParticleEvaluator(ab_id, 5).get_filaments()
        assert len(filaments) == 3
        for points, offset in zip(filaments, [(0, 0, 0), (10, 0, 0), (0, 10, 0)]):
            np.testing.assert_allclose(points, circle_points(5, offset), atol=1e-14)


def test_resolution_zero_gives_empty_filaments_and_zero_mass(native, database):
    database(ab_block("97:5:1", component(1, (0, 0, 0)) + component(2, (3, 0, 0))))
    evaluator = native.ParticleEvaluator("97:5:1", 0)
    assert evaluator.get_filaments() == [[], []]
    evaluator.relax()
    assert evaluator.get_filaments() == [[], []]
    assert evaluator.get_mass_mev_ab_initio() == 0.0
    assert evaluator.get_dimless_ropelength() == 0.0


@pytest.mark.parametrize(
    "i_value, error",
    [("x", ValueError), ("  ", ValueError), ("99999999999", IndexError)],
    ids=["no_digits", "blank", "overflows_int"],
)
def test_unreadable_harmonic_numbers_raise(native, database, i_value, error):
    database(ab_block("97:6:1", f'<Coeff I="{i_value}" A="1,0,0" B="0,1,0" />\n'))
    with pytest.raises(error):
        native.ParticleEvaluator("97:6:1", 4)


def test_resolution_bounds_are_checked_where_sampling_starts(native, database):
    database(ab_block("97:7:1", UNKNOT_ROW))
    with pytest.raises(ValueError, match="^resolution must be at most 16777216.$"):
        native.ParticleEvaluator("97:7:1", 16777217)
    with pytest.raises(ValueError):
        native.ParticleEvaluator("97:7:1", -1)
    # The form check and the lookup come first.
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator("3_1", 16777217)
    assert str(error.value) == ID_MESSAGE + "3_1"
    with pytest.raises(RuntimeError) as error:
        native.ParticleEvaluator("97:7:9", -1)
    assert str(error.value) == catalogue_message("97:7:9")


# ------------------------------------------------------------------ the data


def numpy_filaments(native, ab_id, n):
    """The block's full series, every row summed by NumPy at t = 2πi/n."""
    block = native.find_ideal_ab_block_by_id(ab_id)
    parts = re.findall(r"<Component.*?</Component>", block, re.S) or [block]
    number = r"\s*([-+0-9.eE]+)"
    row = re.compile(rf'<Coeff I="\s*(\d+)" A="{number},{number},{number}" B="{number},{number},{number}"')
    t = np.arange(n) * (2 * np.pi) / n
    curves = []
    for part in parts:
        points = np.zeros((n, 3))
        for match in row.finditer(part):
            j = int(match.group(1))
            a = np.array(match.groups()[1:4], float)
            b = np.array(match.groups()[4:7], float)
            if j == 0:
                points += a
            else:
                points += np.outer(np.cos(j * t), a) + np.outer(np.sin(j * t), b)
        curves.append(points)
    return curves


def closed_length(points):
    points = np.asarray(points)
    return np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1).sum() if len(points) else 0.0


@pytest.mark.parametrize("ab_id, components", [("3:1:1", 1), ("8:2:1", 2), ("2:2:1", 2), ("6:3:2", 3)])
def test_filaments_are_the_blocks_full_series(native, ab_id, components):
    filaments = native.ParticleEvaluator(ab_id, 257).get_filaments()
    expected = numpy_filaments(native, ab_id, 257)
    assert len(filaments) == len(expected) == components
    for got, want in zip(filaments, expected):
        # Coefficients of order 1 to 10, at most 65 terms: sums agree to a few
        # ulp of their size.
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)


def gauss_linking_number(first, second):
    """The Gauss linking integral of two closed polygons, summed exactly over segment pairs as signed solid
    angles (each pair's quadrilateral of end-point vectors)."""
    a, b = first[:, None, :], np.roll(first, -1, axis=0)[:, None, :]
    c, d = second[None, :, :], np.roll(second, -1, axis=0)[None, :, :]

    def unit_normal(u, v):
        normal = np.cross(u, v)
        return normal / np.linalg.norm(normal, axis=-1, keepdims=True)

    corners = [unit_normal(c - a, d - a), unit_normal(d - a, d - b), unit_normal(d - b, c - b),
               unit_normal(c - b, c - a)]
    solid = sum(np.arcsin(np.clip((corners[k] * corners[(k + 1) % 4]).sum(-1), -1.0, 1.0)) for k in range(4))
    sign = np.sign((np.cross(d - c, b - a) * (c - a)).sum(-1))
    return float((solid * sign).sum() / (4 * np.pi))


@pytest.mark.parametrize("ab_id, linking", [("8:2:1", 4), ("2:2:1", -1)])
def test_two_component_links_keep_their_linking_number(native, ab_id, linking):
    # The first twenty harmonics of 8:2:1 alone make another link, of linking
    # number 3, and ten diameters away from the block's curve.
    first, second = (np.array(f) for f in native.ParticleEvaluator(ab_id, 400).get_filaments())
    assert gauss_linking_number(first, second) == pytest.approx(linking, abs=1e-6)  # an integer up to rounding


def test_unrelaxed_mass_is_the_raw_length_times_the_line_tension(native):
    evaluator = native.ParticleEvaluator("2:2:1", 500)
    length = sum(closed_length(f) for f in evaluator.get_filaments())
    assert evaluator.get_physical_length_m() == pytest.approx(length, rel=1e-13, abs=0)
    assert evaluator.get_mass_mev_ab_initio() == pytest.approx(length * LINE_TENSION / JOULE_PER_MEV, rel=1e-13, abs=0)


def summed_closed_length(filaments):
    """The sum over filaments of each one's closed length, Σ sqrt(dx² + dy² + dz²) in point order."""
    total = 0.0
    for f in filaments:
        length = 0.0
        for a, b in zip(f, f[1:] + f[:1]):
            dx, dy, dz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
            length += math.sqrt(dx * dx + dy * dy + dz * dz)
        total += length
    return total


def random_filaments(seed, sizes):
    rng = np.random.default_rng(seed)
    return [rng.normal(scale=3.0, size=(n, 3)).tolist() for n in sizes]


def test_length_energy_and_mass_follow_the_stated_operation_order_to_the_bit(native):
    # The length passes through the ropelength unit and back (L / d · d), which
    # moves the last bit of about one length in ten: 3.25 becomes 3.2500000000000004.
    cases = [native.ParticleEvaluator("2:2:1", 500).get_filaments(), [[[0.0, 0.0, 0.0], [1.625, 0.0, 0.0]]]] + [
        random_filaments(seed, sizes) for seed, sizes in [(1, [7]), (2, [5, 9]), (3, [4, 4, 6])]]
    round_trip_moves = []
    for filaments in cases:
        evaluator = native.ParticleEvaluator(filaments)
        length = summed_closed_length(filaments)
        physical = length / CORE_DIAMETER * CORE_DIAMETER
        core = physical * LINE_TENSION
        round_trip_moves.append(physical != length)
        assert evaluator.get_physical_length_m() == physical
        assert evaluator.get_dimless_ropelength(1.5) == length / CORE_DIAMETER / (1.5 * 1.5)
        assert evaluator.compute_core_energy_J() == core
        assert evaluator.get_mass_mev_ab_initio() == core / JOULE_PER_MEV
        assert evaluator.get_core_mass_mev_only() == core / JOULE_PER_MEV
    assert any(round_trip_moves)


# -------------------------------------------------------------- rescale road


def farthest_and_length(filaments):
    all_points = np.concatenate([np.asarray(f) for f in filaments if len(f)])
    centre = all_points.mean(axis=0)
    radius = np.linalg.norm(all_points - centre, axis=1).max()
    return radius, sum(closed_length(f) for f in filaments)


def rotation(seed):
    q, r = np.linalg.qr(np.random.default_rng(seed).normal(size=(3, 3)))
    return q * np.sign(np.diag(r))


@pytest.mark.parametrize("ab_id", ["3:1:1", "6:3:2"])
def test_zero_iteration_relax_rescales_shape_only(native, ab_id):
    filaments = native.ParticleEvaluator(ab_id, 400).get_filaments()
    radius, length = farthest_and_length(filaments)
    masses = []
    # The copy far from the origin is the case a kept centroid would ruin.
    for scale, turn, shift in [(1.0, np.eye(3), 0.0), (37.5, rotation(3), np.array([10.0, -4.0, 2.5]))]:
        moved = [(np.asarray(f) @ turn.T) * scale + shift for f in filaments]
        evaluator = native.ParticleEvaluator([f.tolist() for f in moved])
        evaluator.relax(iterations=0)
        out = [np.asarray(f) for f in evaluator.get_filaments()]
        all_points = np.concatenate(out)
        # Centroid of order 1e-15 sums to ~1e-31 rounding; farthest point to
        # the ulp of the scale factor.
        np.testing.assert_allclose(all_points.mean(axis=0), 0.0, atol=1e-28)
        assert np.linalg.norm(all_points, axis=1).max() == pytest.approx(CORE_DIAMETER, rel=1e-14, abs=0)
        ratio = length / radius
        assert evaluator.get_physical_length_m() == pytest.approx(ratio * CORE_DIAMETER, rel=1e-12, abs=0)
        assert evaluator.get_dimless_ropelength() == pytest.approx(ratio, rel=1e-12, abs=0)
        assert evaluator.get_dimless_ropelength(2.0) == pytest.approx(ratio / 4.0, rel=1e-12, abs=0)
        expected_mass = ratio * CORE_DIAMETER * LINE_TENSION / JOULE_PER_MEV
        assert evaluator.get_mass_mev_ab_initio() == pytest.approx(expected_mass, rel=1e-12, abs=0)
        assert evaluator.get_core_mass_mev_only() == evaluator.compute_core_energy_J() / JOULE_PER_MEV
        assert evaluator.get_mass_mev_ab_initio(True) == evaluator.get_mass_mev_ab_initio(False)
        assert evaluator.compute_tail_energy_J(True) == 0.0
        masses.append(evaluator.get_mass_mev_ab_initio())
    assert masses[1] == pytest.approx(masses[0], rel=1e-12, abs=0)


def test_circle_relaxed_without_iterations_has_ropelength_two_pi(native):
    evaluator = native.ParticleEvaluator([circle_points(100, offset=(10.0, 0.0, 0.0)).tolist()])
    evaluator.relax(iterations=0)
    polygon = 100 * 2 * np.sin(np.pi / 100)  # perimeter of the inscribed 100-gon
    assert evaluator.get_dimless_ropelength(1.0) == pytest.approx(polygon, rel=1e-12, abs=0)
    assert evaluator.get_physical_length_m() == pytest.approx(polygon * CORE_DIAMETER, rel=1e-12, abs=0)


def test_all_points_at_one_place_collapse_onto_the_origin(native):
    evaluator = native.ParticleEvaluator([[[1.0, 2.0, 3.0]] * 5])
    evaluator.relax(iterations=0)
    assert evaluator.get_filaments() == [[[0.0, 0.0, 0.0]] * 5]


# --------------------------------------------------------------- the dynamics


def numpy_relax(filaments, iterations, dt):
    """The step written out in NumPy: springs, centroid pull, repulsion window
    with the ring-neighbour skips, damping, then the rescale to the origin."""
    sizes = [len(f) for f in filaments]
    x = np.concatenate([np.asarray(f, float) for f in filaments])
    local = np.concatenate([np.arange(n) for n in sizes])
    starts = np.repeat(np.cumsum([0] + sizes[:-1]), sizes)
    counts = np.repeat(sizes, sizes)
    nxt = starts + (local + 1) % counts
    prv = starts + (local - 1) % counts
    skip = np.eye(len(x), dtype=bool)
    skip[np.arange(len(x)), nxt] = True
    skip[np.arange(len(x)), prv] = True
    v = np.zeros_like(x)
    for _ in range(iterations):
        c = x.mean(axis=0)
        f = 25 * ((x[nxt] - x) + (x[prv] - x)) + 15 * (c - x)
        d = x[:, None, :] - x[None, :, :]
        r2 = (d * d).sum(axis=2)
        inside = (r2 > 1e-8) & (r2 < 0.2 * 0.2) & ~skip
        with np.errstate(divide="ignore", invalid="ignore"):
            s = np.where(inside, np.minimum(0.5 / (r2 * r2), 200.0) / np.sqrt(r2), 0.0)
        f += (s[:, :, None] * d).sum(axis=1)
        v = 0.7 * (v + dt * f)
        x = x + dt * v
    c = x.mean(axis=0)
    x = (x - c) * (CORE_DIAMETER / np.linalg.norm(x - c, axis=1).max())
    return np.split(x, np.cumsum(sizes)[:-1])


def test_few_iterations_match_a_numpy_transcription(native):
    # 6:3:2 at 60 samples: three components whose strands come within the
    # repulsion window of each other and of themselves.
    filaments = [np.asarray(f) * 0.15 for f in native.ParticleEvaluator("6:3:2", 60).get_filaments()]
    filaments.append(np.array([[0.05, 0.02, 0.0], [0.06, 0.0, 0.01]]))  # a two-point filament
    filaments.append(np.array([[0.0, 0.03, 0.02]]))  # and a single point
    evaluator = native.ParticleEvaluator([f.tolist() for f in filaments])
    evaluator.relax(iterations=5, timestep=0.01)
    expected = numpy_relax(filaments, 5, 0.01)
    for got, want in zip(evaluator.get_filaments(), expected):
        # Relative to the core diameter the result is scaled to.
        np.testing.assert_allclose(np.asarray(got) / CORE_DIAMETER, want / CORE_DIAMETER, rtol=0, atol=1e-9)


def test_relaxing_twice_keeps_the_core_scale(native):
    evaluator = native.ParticleEvaluator("3:1:1", 200)
    evaluator.relax(iterations=20)
    evaluator.relax(iterations=20)
    radius, _ = farthest_and_length(evaluator.get_filaments())
    assert radius == pytest.approx(CORE_DIAMETER, rel=1e-12, abs=0)


@pytest.mark.usefixtures("default_sigint_handler")
def test_sigint_during_relax_raises_and_leaves_the_filaments(native):
    evaluator = native.ParticleEvaluator("6:3:2", 4000)
    before = evaluator.get_filaments()
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            evaluator.relax(iterations=1_000_000)
        elapsed = time.monotonic() - start
    finally:
        sender.wait()
    assert elapsed < 5.0
    assert evaluator.get_filaments() == before


def test_ctrl_c_stops_the_sampling_of_a_dense_block(native, interrupted_after):
    # Two components of 64 harmonics at 1.6e7 samples: about a minute of sines.
    assert interrupted_after(lambda: native.ParticleEvaluator("8:2:1", 16_000_000)) < 5.0


# ----------------------------------------------------------- the Python face


def test_filament_constructor_copies_nested_sequences(native):
    source = [[[1, 0, 0], (0, 1, 0), np.array([-1.0, 0.0, 0.0])]]
    evaluator = native.ParticleEvaluator(source)
    exported = evaluator.get_filaments()
    assert exported == [[[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [-1.0, 0.0, 0.0]]]
    exported[0][0][0] = 99.0
    assert evaluator.get_filaments()[0][0][0] == 1.0


@pytest.mark.parametrize("bad", [[[[1.0, 0.0]]], [[[1.0, 0.0, 0.0, 0.0]]], 3.5], ids=["two", "four", "number"])
def test_other_arguments_are_refused_by_the_overload_set(native, bad):
    with pytest.raises(TypeError):
        native.ParticleEvaluator(bad)


def split_overloads(function):
    """[(signature, doc), ...] per overload, from pybind11's doc text."""
    text = function.__doc__
    marker = "\nOverloaded function.\n\n"
    if marker not in text:
        signature, _, doc = text.partition("\n\n")
        return [(signature, doc.removesuffix("\n"))]
    entries = re.split(r"\n\n(?=\d+\. )", text.split(marker, 1)[1].removesuffix("\n"))
    return [tuple(entry.split(". ", 1)[1].partition("\n\n")[::2]) for entry in entries]


def argument_names(signature):
    return re.findall(r"(?:\(|, )(\w+)(?=: )", signature)


def test_registration_names_defaults_and_doc(native):
    overloads = split_overloads(native.ParticleEvaluator.__init__)
    assert [argument_names(sig) for sig, _ in overloads] == [
        ["self", "knot_ab_id", "resolution", "allow_non_canonical_geometry_for_research_only"],
        ["self", "input_filaments"],
    ]
    def default_of(signature, name):
        return re.search(rf"{name}: [^=,]*= ([^,)]*)", signature).group(1)

    assert default_of(overloads[0][0], "resolution") == "4000"
    assert default_of(overloads[0][0], "allow_non_canonical_geometry_for_research_only") == "False"
    cls = native.ParticleEvaluator
    for method, name, value in [
        (cls.relax, "iterations", "1000"),
        (cls.relax, "timestep", "0.01"),
        (cls.get_dimless_ropelength, "stretch_lambda", "1.0"),
        (cls.compute_tail_energy_J, "include_tail", "False"),
        (cls.get_mass_mev_ab_initio, "include_tail", "False"),
    ]:
        assert default_of(split_overloads(method)[0][0], name) == value
    assert split_overloads(cls.get_filaments)[0][1] == "Export the 3D coordinates of all present vortex rings."
    for hidden in ("get_relaxed_polyline_m", "extract_and_build_filament", "relax_hamiltonian"):
        assert not hasattr(native.ParticleEvaluator, hidden)


def test_tail_config_defaults(native):
    config = native.TailApproxConfig()
    assert (
        config.enabled,
        config.radial_samples,
        config.azimuth_samples,
        config.r_min_factor,
        config.r_max_factor,
        config.exclusion_ds_factor,
        config.use_log_shell_weight,
    ) == (False, 8, 8, 1.25, 8.0, 3.0, False)
