"""Point-list arguments (every `Polyline` parameter, the elements of a list of
them, and the single-target Biot-Savart entry) read any form Python hands over
as NumPy reads it: arrays in every layout and dtype, lists, tuples and NumPy
scalars give the same bits, every registration gives the same result for all of
them, and what is no point list is refused with the same TypeError as ever.
"""

from __future__ import annotations

import numpy as np
import pytest

from tolvane import _native


def helix(n: int = 41) -> np.ndarray:
    s = np.linspace(0.0, 3.0, n)
    return np.column_stack((np.cos(5 * s), np.sin(5 * s), 0.3 * s))


def awkward_points() -> np.ndarray:
    """A helix led by values a conversion could mangle: an integral row, a
    negative zero, a subnormal, magnitudes at both ends of the range,
    infinities and a NaN."""
    points = helix()
    points[:4] = [[2.0, -1.0, 0.0], [-0.0, 5e-324, -1.5e308], [np.inf, -np.inf, np.nan], [1 / 3, 2 / 3, 1e-300]]
    return points


def misaligned(points: np.ndarray) -> np.ndarray:
    """C-contiguous float64 rows starting one byte into their buffer (NumPy's ALIGNED flag unset)."""
    array = np.frombuffer(b"\0" + points.tobytes(), dtype=np.float64, offset=1, count=points.size).reshape(-1, 3)
    assert array.flags.c_contiguous and not array.flags.aligned
    return array


def read_only(points: np.ndarray) -> np.ndarray:
    array = points.copy()
    array.flags.writeable = False
    return array


def with_ints(points: np.ndarray) -> list:
    return [[int(v) if float(v).is_integer() else v for v in row] for row in points.tolist()]


# Integer and single-precision forms drop the leading rows NumPy could not cast.
FORMS = [
    pytest.param(np.ascontiguousarray, id="c-array"),
    pytest.param(np.asfortranarray, id="fortran-array"),
    pytest.param(lambda a: np.repeat(a, 2, axis=0)[::2], id="every-other-row"),
    pytest.param(lambda a: a[::-1], id="reversed-rows"),
    pytest.param(lambda a: np.hstack((a, a))[:, :3], id="rows-of-six"),
    pytest.param(misaligned, id="misaligned"),
    pytest.param(read_only, id="read-only"),
    pytest.param(lambda a: a.astype(">f8"), id="big-endian"),
    pytest.param(lambda a: a[4:].astype(np.float32), id="float32"),
    pytest.param(lambda a: (1000 * a[4:]).astype(np.int64), id="int64"),
    pytest.param(lambda a: (1000 * a[4:]).astype(np.int32), id="int32"),
    pytest.param(lambda a: np.empty((0, 3)), id="empty-array"),
    pytest.param(lambda a: a.tolist(), id="list-of-lists"),
    pytest.param(lambda a: tuple(tuple(row) for row in a.tolist()), id="tuple-of-tuples"),
    pytest.param(with_ints, id="ints-among-floats"),
    pytest.param(lambda a: list(a), id="list-of-row-arrays"),
    pytest.param(lambda a: [list(map(np.float64, row)) for row in a], id="numpy-scalars"),
    pytest.param(lambda a: [], id="empty-list"),
]


def bits(points) -> list:
    return np.asarray(points, dtype=np.float64).reshape(-1, 3).view(np.uint64).tolist()


@pytest.mark.parametrize("form", FORMS)
def test_every_form_reads_the_values_numpy_reads(form):
    given = form(awkward_points())
    expected = bits(given)
    # Two by-value parameters of a constructor, handed back unchanged.
    evolution = _native.TimeEvolution(given, given)
    assert bits(evolution.get_positions()) == expected
    assert bits(evolution.get_tangents()) == expected


@pytest.mark.parametrize("form", FORMS)
def test_each_curve_of_a_curve_list_reads_as_a_point_list(form):
    curves = [form(awkward_points()), form(helix(7))]
    filaments = _native.ParticleEvaluator(curves).get_filaments()
    assert [bits(f) for f in filaments] == [bits(c) for c in curves]


@pytest.mark.parametrize("layout", [np.ascontiguousarray, np.asfortranarray], ids=["c-order", "fortran-order"])
def test_a_three_dimensional_array_is_a_curve_list(layout):
    curves = layout(np.stack((helix(), 2.0 * helix())))
    filaments = _native.ParticleEvaluator(curves).get_filaments()
    assert [bits(f) for f in filaments] == [bits(c) for c in curves]


def tube_metrics(metrics) -> tuple:
    return metrics.min_dcsd, metrics.thickness_rad, metrics.length, metrics.ropelength_rad


def certificate(result) -> tuple:
    return result.minimum_separation, result.minimum_radius_of_curvature, str(result.status)


# One call per way a point list reaches the library: a bound static method, a
# free function, keyword defaults, an overload set chosen by argument count, a
# conversion inside the function body, and the single-target Biot-Savart entry.
ROUTES = [
    pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), id="static-method"),
    pytest.param(lambda p: _native.compute_writhe(p), id="free-function"),
    pytest.param(lambda p: tube_metrics(_native.resolved_tube_analyze(p, contact_tol=0.05)), id="keyword-defaults"),
    pytest.param(
        lambda p: certificate(_native.GeometryCertificateAPI.evaluate_tube_geometry(p, 0.01)), id="class-api"
    ),
    pytest.param(lambda p: (_native.compute_helicity(p, p), _native.compute_helicity(p, p, 0.5)), id="overloads"),
    pytest.param(lambda p: _native.compute_biot_savart_velocity_grid(p, [[0.1, 0.2, 0.3]]).tolist(), id="in-body"),
    pytest.param(lambda p: _native.biot_savart_velocity([0.1, 0.2, 0.3], p, p), id="single-target"),
]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("form", FORMS[:11] + FORMS[12:16])
def test_every_route_gives_every_form_the_same_result(route, form):
    given = form(helix())
    # NumPy scalars are no exact floats: they take pybind11's own sequence
    # conversion, which every direct reading has to match.
    generic = [[np.float64(v) for v in row] for row in np.asarray(given, dtype=np.float64)]
    assert route(given) == route(generic)


@pytest.mark.parametrize(
    "points",
    [
        pytest.param(np.zeros((4, 2)), id="array-two-columns"),
        pytest.param(np.zeros((4, 3, 2)), id="array-three-dimensional"),
        pytest.param(np.zeros(3), id="flat-array"),
        pytest.param(
            np.zeros((2, 3)).view(np.matrix),
            id="matrix-rows-are-matrices",
            marks=pytest.mark.filterwarnings("ignore::PendingDeprecationWarning"),
        ),
        pytest.param(np.array([[0.0, 1.0, None]] * 2, dtype=object), id="object-array-with-none"),
        pytest.param(np.array([["1", "2", "3"]]), id="text-array"),
        pytest.param([[1.0, 2.0]], id="two-coordinates"),
        pytest.param([[1.0, 2.0, "3"]], id="text-coordinate"),
        pytest.param([[1.0, 2.0, 10**400]], id="int-beyond-double"),
        pytest.param("abc", id="text"),
        pytest.param(None, id="none"),
    ],
)
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda p: _native.ResolvedTubeGeometry.length(p), id="static-method"),
        pytest.param(lambda p: _native.TimeEvolution(p, p), id="constructor"),
        pytest.param(lambda p: _native.ParticleEvaluator([p]), id="curve-list"),
        pytest.param(lambda p: _native.biot_savart_velocity([0.0, 0.0, 0.0], p, p), id="single-target"),
    ],
)
def test_what_is_no_point_list_is_refused_as_before(call, points):
    with pytest.raises(TypeError, match=r"incompatible (function|constructor) arguments"):
        call(points)
