"""The golden loop closure: regimes, loop energy and mass, screening, and the
inverse problem solved by Newton and by safeguarded Newton with bisection."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

G = _native.GoldenNLSClosure
Regime = _native.DensityRegime
PHI = (1.0 + math.sqrt(5.0)) / 2.0
R_C = 1.40897017e-15
C2 = 8.987551787368176e16
TARGET = 9.10938356e-31
K_FLUID, K_CORE = 3.282036814814236e-23, 182.54856741884876

SOLVER_WARNING = "Warning: Inferring fundamental mass geometric ratio outside of CORE_DOMINATED regime.\n"
RESIDUAL_WARNING = "Warning: geometric ratio residual evaluated outside CORE_DOMINATED regime.\n"
UNKNOWN = "Unknown density regime selected."
NEWTON_FAILED = "Newton-Raphson failed to converge for geometric ratio."
NEWTON_FINITE = "infer_geometric_ratio: target_mass and tolerance must be finite."
SAFE_FINITE = "infer_geometric_ratio_safe: target_mass, x0, x_tol and f_tol must be finite."


@pytest.fixture
def core():
    return G()


@pytest.fixture
def fluid():
    return G(Regime.EFFECTIVE_FLUID)


@pytest.fixture
def unknown():
    return G(Regime(7))


def loop_mass_root(k: float, lo: float, hi: float) -> float:
    """Bisection of k x r_c (ln(8x) - PHI) / c^2 = TARGET, written from the physics."""
    def excess(x):
        return k * x * R_C * (math.log(8.0 * x) - PHI) / C2 - TARGET

    assert excess(lo) < 0.0 < excess(hi)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if excess(mid) < 0.0:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


# --- registration ----------------------------------------------------------------


def test_enumeration_values_and_module_exports(registered_names):
    assert (int(Regime.EFFECTIVE_FLUID), int(Regime.CORE_DOMINATED)) == (0, 1)
    assert _native.EFFECTIVE_FLUID is Regime.EFFECTIVE_FLUID
    assert _native.CORE_DOMINATED is Regime.CORE_DOMINATED
    order = registered_names(_native)
    assert order.index("hill_velocity") < order.index("DensityRegime") < order.index("GoldenNLSClosure")


def test_methods_in_order_with_names_and_defaults(parameters):
    expected = [
        ("set_regime", ["self", "arg0"]),
        ("get_active_density", ["self"]),
        ("calculate_loop_energy", ["self", "R"]),
        ("calculate_loop_mass", ["self", "R"]),
        ("calculate_screened_mass", ["self", "bare_mass", "double_k"]),
        ("infer_geometric_ratio", ["self", "target_mass=9.10938356e-31", "tolerance=1e-12", "max_iter=100"]),
        ("infer_geometric_ratio_safe", ["self", "target_mass=9.10938356e-31", "x0=1.0", "x_min=1e-06",
                                        "x_max=10.0", "x_tol=1e-12", "f_tol=1e-12", "max_iter=100"]),
        ("geometric_ratio_residual", ["self", "x", "target_mass=9.10938356e-31"]),
        ("infer_effective_base", ["ratio", "exponent_n"]),
        ("predicted_ratio_from_base", ["base", "exponent_n"]),
        ("relative_error", ["predicted", "observed"]),
    ]
    members = [n for n in vars(G) if not n.startswith("_")]
    assert members == [name for name, _ in expected]
    assert [(name, parameters(getattr(G, name))) for name in members] == expected
    assert [n for n in members if isinstance(vars(G)[n], staticmethod)] == members[-3:]
    assert parameters(G.__init__) == ["self", "regime=<DensityRegime.CORE_DOMINATED: 1>"]


def test_regime_defaults_to_core_dominated_and_can_be_changed():
    closure = G()
    assert closure.get_active_density() == 3.8934358266918687e18
    closure.set_regime(Regime.EFFECTIVE_FLUID)
    assert closure.get_active_density() == 7e-07
    closure.set_regime(_native.CORE_DOMINATED)
    assert closure.get_active_density() == 3.8934358266918687e18


# --- loop energy, mass and screening --------------------------------------------


@pytest.mark.parametrize(("regime", "rho", "k"), [(Regime.EFFECTIVE_FLUID, 7e-07, K_FLUID),
                                                  (Regime.CORE_DOMINATED, 3.8934358266918687e18, K_CORE)],
                         ids=["fluid", "core"])
def test_loop_coefficient_is_half_rho_gamma_squared(regime, rho, k):
    closure = G(regime)
    radius = 50.0 * R_C
    coefficient = closure.calculate_loop_energy(radius) / ((math.log(400.0) - PHI) * radius)
    # The tabulated k against 1/2 rho (2 pi r_c v)^2: they agree to ~1e-7.
    assert coefficient == pytest.approx(k, rel=1e-14)
    assert coefficient == pytest.approx(0.5 * rho * (2.0 * math.pi * R_C * 1093845.63) ** 2, rel=1e-6)


@pytest.mark.parametrize("regime", [Regime.EFFECTIVE_FLUID, Regime.CORE_DOMINATED], ids=["fluid", "core"])
def test_loop_energy_vanishes_where_the_log_meets_phi_and_is_negative_inside(regime):
    closure = G(regime)
    zero_radius = R_C * math.exp(PHI) / 8.0
    k = K_FLUID if regime == Regime.EFFECTIVE_FLUID else K_CORE
    # ln(8R/r_c) - PHI is the difference of two numbers of size PHI: a few ulp.
    assert abs(closure.calculate_loop_energy(zero_radius)) < 1e-15 * k * zero_radius
    assert closure.calculate_loop_energy(0.9 * zero_radius) < 0.0
    assert closure.calculate_loop_energy(1.1 * zero_radius) > 0.0
    assert closure.calculate_loop_mass(3.0 * R_C) == closure.calculate_loop_energy(3.0 * R_C) / C2


@pytest.mark.parametrize(
    ("double_k", "factor"),
    [(0, 1.0), (2, PHI**-2), (1, 1.0 / PHI), (-1, PHI), (-3, PHI**3), (4, (2.0 - PHI) ** 2)],
    ids=["unscreened", "two-half-layers", "one", "negative-one", "negative-three", "phi-minus-two-squared"],
)
def test_screened_mass_by_powers_of_phi(core, double_k, factor):
    assert core.calculate_screened_mass(2.0, double_k) == pytest.approx(2.0 * factor, rel=1e-15)


def test_screened_mass_takes_any_int32_layer(core):
    assert core.calculate_screened_mass(1.0, -(2**31)) == math.inf
    assert core.calculate_screened_mass(1.0, 2**31 - 1) == 0.0
    with pytest.raises(TypeError):
        core.calculate_screened_mass(1.0, 2**31)
    with pytest.raises(TypeError):
        core.calculate_screened_mass(1.0, 1.5)


# --- the inverse problem -------------------------------------------------------------


def test_core_dominated_solvers_find_the_loop_mass_root_silently(core, capfd):
    newton = core.infer_geometric_ratio()
    safe = core.infer_geometric_ratio_safe()
    reference = loop_mass_root(K_CORE, 0.5, 2.0)
    assert newton == pytest.approx(0.89843, abs=5e-6)
    assert newton == pytest.approx(reference, abs=1e-10)
    assert safe == pytest.approx(reference, abs=1e-10)
    assert core.calculate_loop_mass(newton * R_C) == pytest.approx(TARGET, rel=1e-9)
    assert core.geometric_ratio_residual(newton) == pytest.approx(0.0, abs=1e-12)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(("regime", "steps"), [(Regime.CORE_DOMINATED, 5), (Regime.EFFECTIVE_FLUID, 6)],
                         ids=["core", "fluid"])
def test_newton_converges_in_a_few_exact_slope_steps(regime, steps):
    # With the exact slope ln(8x) + 1 - PHI the error squares each step, so
    # |step| < 1e-12 comes within a handful of steps from x = 1; any other slope
    # converges linearly and runs out of these budgets.
    closure = G(regime)
    assert closure.infer_geometric_ratio(max_iter=steps) == closure.infer_geometric_ratio()


def test_effective_fluid_newton_warns_once_and_finds_the_large_root(fluid, capfd):
    x = fluid.infer_geometric_ratio()
    assert capfd.readouterr().err == SOLVER_WARNING
    assert x == pytest.approx(3.38e22, rel=1e-3)
    assert x == pytest.approx(loop_mass_root(K_FLUID, 1e22, 1e23), rel=1e-12)
    assert fluid.calculate_loop_mass(x * R_C) == pytest.approx(TARGET, rel=1e-9)


def test_effective_fluid_safe_solver_cannot_bracket_and_warns_per_residual(fluid, capfd, raises_exactly):
    with raises_exactly(RuntimeError, "infer_geometric_ratio_safe: could not bracket root for bisection fallback."):
        fluid.infer_geometric_ratio_safe()
    # One Newton residual (its step leaves [x_min, x_max] at once), the two
    # endpoints, and two per widening, twelve times.
    assert capfd.readouterr().err == RESIDUAL_WARNING * (1 + 2 + 2 * 12)


def test_residual_warns_once_per_evaluation_outside_core_dominated(fluid, core, capfd):
    fluid.geometric_ratio_residual(1.0)
    fluid.geometric_ratio_residual(2.0)
    core.geometric_ratio_residual(1.0)
    assert capfd.readouterr().err == RESIDUAL_WARNING * 2


@pytest.mark.parametrize("regime", [Regime.CORE_DOMINATED, Regime.EFFECTIVE_FLUID, Regime(7)],
                         ids=["core", "fluid", "unknown"])
@pytest.mark.parametrize("x", [0.0, -1.0, -0.0])
def test_residual_rejects_non_positive_x_before_any_warning(regime, x, capfd, raises_exactly):
    with raises_exactly(ValueError, "geometric_ratio_residual: x must be > 0."):
        G(regime).geometric_ratio_residual(x)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("x", [0.5, 1.0, 3.0])
def test_residual_is_the_scaled_loop_mass_excess(core, x):
    # F(x) = 2 c^2 (m(x r_c) - target) / (K r_c) with K = 2k.
    expected = 2.0 * C2 * (core.calculate_loop_mass(x * R_C) - TARGET) / (2.0 * K_CORE * R_C)
    assert core.geometric_ratio_residual(x) == pytest.approx(expected, rel=1e-12, abs=1e-15)


def test_safe_solver_falls_back_to_bisection(core):
    # From x0 = 0.5 the first Newton step lands beyond x_max = 1.
    x = core.infer_geometric_ratio_safe(x0=0.5, x_min=0.5, x_max=1.0)
    assert x == pytest.approx(loop_mass_root(K_CORE, 0.5, 2.0), abs=1e-11)


def test_safe_solver_widens_a_bracket_that_misses_the_root(core):
    # The root 0.898 lies below x_min = 1: Newton steps out below, the bracket
    # widens to [0.5, 20] once and bisection finds it.
    x = core.infer_geometric_ratio_safe(x_min=1.0, x_max=10.0)
    assert x == pytest.approx(loop_mass_root(K_CORE, 0.5, 2.0), abs=1e-11)


@pytest.mark.parametrize(("x0", "expected"), [(100.0, 10.0), (-5.0, 1e-06)], ids=["above", "below"])
def test_safe_newton_starts_from_the_nearer_end(core, x0, expected):
    # A residual tolerance no residual exceeds returns the starting point.
    assert core.infer_geometric_ratio_safe(x0=x0, f_tol=1e300) == expected


@pytest.mark.parametrize("max_iter", [2**29 + 1, 2**31 - 1], ids=["above-2^29", "int32-max"])
def test_bisection_budget_does_not_overflow(core, max_iter):
    # 4 max_iter in int would wrap to a negative budget and fail at once.
    x = core.infer_geometric_ratio_safe(x0=0.5, x_min=0.5, x_max=1.0, max_iter=max_iter)
    assert x == pytest.approx(loop_mass_root(K_CORE, 0.5, 2.0), abs=1e-11)


@pytest.mark.parametrize(
    ("closure", "call", "kind", "message", "stderr"),
    [
        ("core", lambda c: c.infer_geometric_ratio(max_iter=0), RuntimeError, NEWTON_FAILED, ""),
        ("core", lambda c: c.infer_geometric_ratio(max_iter=-3), RuntimeError, NEWTON_FAILED, ""),
        ("fluid", lambda c: c.infer_geometric_ratio(max_iter=0), RuntimeError, NEWTON_FAILED, SOLVER_WARNING),
        ("core", lambda c: c.infer_geometric_ratio(target_mass=-1.0), RuntimeError, NEWTON_FAILED, ""),
        ("core", lambda c: c.infer_geometric_ratio(tolerance=0.0, max_iter=50), RuntimeError, NEWTON_FAILED, ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(x_min=1.0, x_max=1.0), ValueError,
         "infer_geometric_ratio_safe: require 0 < x_min < x_max.", ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(x_min=0.0), ValueError,
         "infer_geometric_ratio_safe: require 0 < x_min < x_max.", ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(x_min=math.nan), ValueError,
         "infer_geometric_ratio_safe: require 0 < x_min < x_max.", ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(max_iter=0), RuntimeError,
         "infer_geometric_ratio_safe: failed to converge.", ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(target_mass=math.nan), ValueError, SAFE_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(target_mass=math.inf), ValueError, SAFE_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(x0=math.nan), ValueError, SAFE_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(f_tol=math.nan), ValueError, SAFE_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio_safe(x_tol=math.inf), ValueError, SAFE_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio(target_mass=math.nan), ValueError, NEWTON_FINITE, ""),
        ("core", lambda c: c.infer_geometric_ratio(tolerance=-math.inf), ValueError, NEWTON_FINITE, ""),
        ("fluid", lambda c: c.infer_geometric_ratio(tolerance=math.nan), ValueError, NEWTON_FINITE, SOLVER_WARNING),
        ("unknown", lambda c: c.get_active_density(), RuntimeError, UNKNOWN, ""),
        ("unknown", lambda c: c.calculate_loop_energy(1.0), RuntimeError, UNKNOWN, ""),
        ("unknown", lambda c: c.calculate_loop_mass(1.0), RuntimeError, UNKNOWN, ""),
        ("unknown", lambda c: c.geometric_ratio_residual(1.0), RuntimeError, UNKNOWN, RESIDUAL_WARNING),
        ("unknown", lambda c: c.infer_geometric_ratio(max_iter=0), RuntimeError, UNKNOWN, SOLVER_WARNING),
        ("unknown", lambda c: c.infer_geometric_ratio_safe(), RuntimeError, UNKNOWN, RESIDUAL_WARNING),
    ],
    ids=["newton-no-iterations", "newton-negative-iterations", "newton-no-iterations-warns-first",
         "newton-into-negative-x", "newton-zero-tolerance", "safe-empty-bracket", "safe-zero-x_min", "safe-nan-x_min",
         "safe-no-iterations", "safe-nan-target", "safe-infinite-target", "safe-nan-start", "safe-nan-f_tol",
         "safe-infinite-x_tol", "newton-nan-target", "newton-minus-infinite-tolerance",
         "newton-nan-tolerance-warns-first", "unknown-density", "unknown-energy",
         "unknown-mass", "unknown-residual", "unknown-newton", "unknown-safe"],
)
def test_solver_and_regime_errors(request, closure, call, kind, message, stderr, capfd, raises_exactly):
    instance = request.getfixturevalue(closure)
    with raises_exactly(kind, message):
        call(instance)
    assert capfd.readouterr().err == stderr


def test_screening_needs_no_regime(unknown):
    assert unknown.calculate_screened_mass(3.0, 0) == 3.0


# --- static helpers ---------------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: G.infer_effective_base(8.0, 3), 2.0),
        (lambda: G.infer_effective_base(PHI**6, 6.0), PHI),
        (lambda: G.infer_effective_base(2.0, 0.5), 4.0),
        (lambda: G.predicted_ratio_from_base(2.0, -1), 0.5),
        (lambda: G.predicted_ratio_from_base(PHI, 6), PHI**6),
        (lambda: G.predicted_ratio_from_base(3.0, 0), 1.0),
        (lambda: G.relative_error(1.1, 1.0), 0.1),
        (lambda: G.relative_error(-3.0, -2.0), 0.5),
        (lambda: G.relative_error(0.0, 5.0), 1.0),
    ],
    ids=["cube-root", "golden-base", "fractional-exponent", "inverse", "golden-sixth", "zero-exponent",
         "ten-percent", "negative-observed", "total-miss"],
)
def test_static_helpers(call, expected):
    assert call() == pytest.approx(expected, rel=1e-14)


def test_base_and_ratio_invert_each_other():
    for n in (1, 2, 5, 12):
        assert G.infer_effective_base(G.predicted_ratio_from_base(1.7, n), n) == pytest.approx(1.7, rel=1e-14)


@pytest.mark.parametrize(
    ("call", "kind", "message"),
    [
        (lambda: G.infer_effective_base(0.0, 2.0), ValueError, "infer_effective_base: ratio must be > 0."),
        (lambda: G.infer_effective_base(-1.0, -1.0), ValueError, "infer_effective_base: ratio must be > 0."),
        (lambda: G.infer_effective_base(2.0, 0.0), ValueError, "infer_effective_base: exponent_n must be positive."),
        (lambda: G.predicted_ratio_from_base(-0.0, 2), ValueError, "predicted_ratio_from_base: base must be > 0."),
        (lambda: G.relative_error(1.0, 0.0), ValueError, "relative_error: observed must be nonzero."),
        (lambda: G.relative_error(1.0, -0.0), ValueError, "relative_error: observed must be nonzero."),
    ],
    ids=["ratio-zero", "ratio-before-exponent", "exponent-zero", "base-negative-zero", "observed-zero",
         "observed-negative-zero"],
)
def test_static_helper_errors(call, kind, message, raises_exactly):
    with raises_exactly(kind, message):
        call()
