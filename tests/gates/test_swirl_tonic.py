"""Swirl tonic: Stokes circulation, holonomy and the refusal of the material velocity as potential."""

from __future__ import annotations

import math
import random

import pytest

from tolvane import _native

API = _native.SwirlTonicAPI
NAN = float("nan")
OK = "swirl-tonic ok"
FAIL = "swirl-tonic guard failure"


def rigid_rotation_on_polygon(n, radius):
    """v = (-y, x, 0) at the chord midpoints of a regular n-gon of the given radius, and the chord vectors."""
    corners = [(radius * math.cos(2 * math.pi * k / n), radius * math.sin(2 * math.pi * k / n)) for k in range(n)]
    vx, vy, dlx, dly = [], [], [], []
    for k in range(n):
        (x0, y0), (x1, y1) = corners[k], corners[(k + 1) % n]
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        vx.append(-my)
        vy.append(mx)
        dlx.append(x1 - x0)
        dly.append(y1 - y0)
    return vx, vy, [0.0] * n, dlx, dly, [0.0] * n


@pytest.mark.parametrize("n,radius", [(3, 1.0), (4, 2.0), (12, 0.5), (1000, 1.5)], ids=["3", "4", "12", "1000"])
def test_rigid_rotation_circulation_is_twice_the_polygon_area(n, radius):
    # Each term is P_k x P_k+1 = R^2 sin(2 pi / n): twice the polygon's area, and by Stokes (curl v = 2 e_z)
    # it tends to 2 pi R^2. 1e-12 relative covers the rounding of the corners.
    circulation = API.stokes_circulation(*rigid_rotation_on_polygon(n, radius))
    assert circulation == pytest.approx(n * radius**2 * math.sin(2 * math.pi / n), rel=1e-12)
    if n == 1000:
        assert circulation == pytest.approx(2 * math.pi * radius**2, rel=1e-4)


def test_stokes_sum_keeps_its_grouping_to_the_bit():
    rng = random.Random(115)
    for n in (1, 2, 5, 64, 999):
        seqs = [[rng.uniform(-1, 1) * 10.0 ** rng.randint(-6, 6) for _ in range(n)] for _ in range(6)]
        vx, vy, vz, dlx, dly, dlz = seqs
        total = 0.0
        for i in range(n):
            total += vz[i] * dlz[i] + (vx[i] * dlx[i] + vy[i] * dly[i])
        assert API.stokes_circulation(*seqs) == total


def test_listed_single_element():
    assert API.stokes_circulation([1], [0], [0], [2], [0], [0]) == 2.0


@pytest.mark.parametrize("short", range(6), ids=["vx", "vy", "vz", "dlx", "dly", "dlz"])
def test_any_sequence_of_another_length_gives_nan(short):
    seqs = [[1.0, 2.0, 3.0] for _ in range(6)]
    seqs[short] = [1.0, 2.0]
    assert math.isnan(API.stokes_circulation(*seqs))
    seqs[short] = [1.0, 2.0, 3.0, 4.0]
    assert math.isnan(API.stokes_circulation(*seqs))


def test_empty_sequences_give_nan():
    assert math.isnan(API.stokes_circulation([], [], [], [], [], []))


@pytest.mark.parametrize("scale,claimed,holonomy,passed", [
    (4.0, False, 0.5, True), (0.0, False, NAN, False), (-1.0, False, NAN, False), (NAN, False, NAN, False),
    (4.0, True, 0.5, False),
], ids=["ok", "scale0", "scale<0", "scale-nan", "claimed"])
def test_evaluate(scale, claimed, holonomy, passed):
    result = API.evaluate([1], [0], [0], [2], [0], [0], scale, claimed)
    assert result.circulation == 2.0
    assert (math.isnan(result.holonomy) and math.isnan(holonomy)) or result.holonomy == holonomy
    assert (result.material_not_a_eff, result.passed, result.message) == (not claimed, passed, OK if passed else FAIL)


def test_undefined_circulation_fails_whatever_the_scale():
    result = API.evaluate([], [], [], [], [], [], 1.0, False)
    assert math.isnan(result.circulation) and math.isnan(result.holonomy)
    assert (result.passed, result.message) == (False, FAIL)
    assert math.isnan(API.material_holonomy(float("inf"), 1.0))
    assert API.material_tonic_not_a_eff(False) is True and API.material_tonic_not_a_eff(True) is False


def test_registration_shapes():
    result = API.evaluate([1], [0], [0], [2], [0], [0], 1.0, False)
    with pytest.raises(AttributeError):
        result.holonomy = 0.0
    for cls in (_native.SwirlTonicResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        API.material_holonomy(circulation=1.0, scale=1.0)
