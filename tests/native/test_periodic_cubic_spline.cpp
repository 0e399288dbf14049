// The periodic cubic spline, its cyclic solver and the Gauss–Kronrod rule it
// integrates length with.
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/gauss_kronrod15.hpp"
#include "core/dynamics/periodic_cubic_spline.hpp"
#include "smooth_curves.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::geometry::PeriodicCubicSpline3D;
namespace q = zuv::quadrature;

using zuv::test_curves::circle;
using zuv::test_curves::kPi;

// An ellipse lifted out of its plane, unevenly sampled so the chords differ.
Polyline wobbly_loop(std::size_t n) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(n);
        const double t = 2.0 * kPi * (u + 0.05 * std::sin(2.0 * kPi * u));
        out[i] = {3.0 * std::cos(t), 1.5 * std::sin(t), 0.7 * std::sin(2.0 * t)};
    }
    return out;
}

double distance(const Vec3& a, const Vec3& b) { return zuv::v_norm(zuv::v_sub(a, b)); }

// ---- Gauss–Kronrod rule -------------------------------------------------

// Sum of w_k x_k^p over all nodes of a symmetric rule on [-1, 1].
double rule_moment(std::size_t p, bool gauss) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (gauss && k % 2 == 0 && k != 7) {
            continue;
        }
        const double w = gauss ? q::kGauss7Weights[k / 2] : q::kKronrod15Weights[k];
        const double x = q::kKronrod15Nodes[k];
        sum += (k == 7 ? 1.0 : 2.0) * w * std::pow(x, static_cast<double>(p));
    }
    return sum;
}

// Exactness pins every node and weight: a Gauss rule and its Kronrod
// extension are the only rules of their size with these degrees. The bound
// 2e-15 is a few roundings of a 15-term sum of magnitude 2.
TEST(GaussKronrod15, RulesAreExactUpToTheirDegrees) {
    for (std::size_t p = 0; p <= 22; p += 2) {
        const double exact = 2.0 / static_cast<double>(p + 1);
        SCOPED_TRACE("degree " + std::to_string(p));
        EXPECT_NEAR(rule_moment(p, false), exact, 2e-15);
        if (p <= 13) {
            EXPECT_NEAR(rule_moment(p, true), exact, 2e-15);
        }
    }
    // One degree beyond, neither rule is exact: the rules are not of higher
    // degree than claimed, so the error estimate is not identically zero.
    EXPECT_GT(std::fabs(rule_moment(14, true) - 2.0 / 15.0), 1e-6);
    EXPECT_GT(std::fabs(rule_moment(24, false) - 2.0 / 25.0), 1e-12);
}

TEST(GaussKronrod15, IntegratesOnAnIntervalWithItsErrorEstimate) {
    // A degree-13 polynomial: both rules exact, so the estimate is ~0.
    const auto poly = [](double x) { return std::pow(x - 0.5, 13) + 3.0 * x * x; };
    const auto antiderivative = [](double x) { return std::pow(x - 0.5, 14) / 14.0 + x * x * x; };
    const auto est = q::gauss_kronrod15(poly, -1.0, 2.0);
    const double exact = antiderivative(2.0) - antiderivative(-1.0);
    EXPECT_NEAR(est.value, exact, 1e-13 * std::fabs(exact));
    EXPECT_LT(est.error, 1e-13 * std::fabs(exact));

    // exp is not a polynomial: the Gauss value differs and the estimate says so.
    const auto e = q::gauss_kronrod15([](double x) { return std::exp(3.0 * x); }, 0.0, 2.0);
    const double exact_exp = (std::exp(6.0) - 1.0) / 3.0;
    EXPECT_NEAR(e.value, exact_exp, 1e-12 * exact_exp);
    EXPECT_GT(e.error, 0.0);
    EXPECT_GE(e.error, std::fabs(e.value - exact_exp));
}

// ---- cyclic solve -------------------------------------------------------

// Dense Gaussian elimination with partial pivoting, the reference.
std::vector<double> dense_solve(std::vector<std::vector<double>> m, std::vector<double> rhs) {
    const std::size_t n = rhs.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t piv = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) {
                piv = r;
            }
        }
        std::swap(m[col], m[piv]);
        std::swap(rhs[col], rhs[piv]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = m[r][col] / m[col][col];
            for (std::size_t k = col; k < n; ++k) {
                m[r][k] -= f * m[col][k];
            }
            rhs[r] -= f * rhs[col];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = rhs[r];
        for (std::size_t k = r + 1; k < n; ++k) {
            s -= m[r][k] * x[k];
        }
        x[r] = s / m[r][r];
    }
    return x;
}

TEST(CyclicSolve, MatchesDenseEliminationOfTheCyclicMatrix) {
    for (const std::size_t n : {2u, 3u, 5u, 17u}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<double> a(n), b(n), c(n), rhs(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = i == 0 ? 0.0 : 0.5 + 0.1 * static_cast<double>(i % 3);
            c[i] = i == n - 1 ? 0.0 : 0.7 - 0.05 * static_cast<double>(i % 4);
            b[i] = 4.0 + 0.3 * static_cast<double>(i % 5);
            rhs[i] = std::sin(1.0 + static_cast<double>(i));
        }
        const double corner = 0.9;
        std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i) {
            dense[i][i] += b[i];
            if (i > 0) {
                dense[i][i - 1] += a[i];
            }
            if (i + 1 < n) {
                dense[i][i + 1] += c[i];
            }
        }
        dense[0][n - 1] += corner;
        dense[n - 1][0] += corner;

        std::vector<double> out = {42.0};
        ASSERT_TRUE(PeriodicCubicSpline3D::cyclic_solve(a, b, c, corner, rhs, out));
        const std::vector<double> want = dense_solve(dense, rhs);
        ASSERT_EQ(out.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i], want[i], 1e-14);  // well-conditioned, |x| < 1
        }
    }
}

TEST(CyclicSolve, RefusesSystemsItCannotSolve) {
    const std::vector<double> ones(4, 1.0);
    const std::vector<double> zeros(4, 0.0);
    std::vector<double> out;
    const struct {
        const char* name;
        std::vector<double> a, b, c;
        double corner;
        std::vector<double> rhs;
    } cases[] = {
        {"empty", {}, {}, {}, 0.0, {}},
        {"one-unknown", {0.0}, {2.0}, {0.0}, 0.0, {1.0}},
        // b[0] - corner = 0: the first pivot vanishes.
        {"zero-first-pivot", zeros, {1.0, 4.0, 4.0, 4.0}, zeros, 1.0, ones},
        // Decoupled rows whose last corrected diagonal vanishes.
        {"zero-last-pivot", zeros, {4.0, 4.0, 4.0, 1.0}, zeros, 1.0, ones},
        {"diagonal-too-short", zeros, {4.0, 4.0, 4.0}, zeros, 0.0, ones},
        {"sub-diagonal-too-short", {0.0}, ones, zeros, 0.0, ones},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PeriodicCubicSpline3D::cyclic_solve(c.a, c.b, c.c, c.corner, c.rhs, out));
    }
}

TEST(CyclicSolve, UsesPivotsDownTo1e30) {
    // Decoupled rows with corner 0: x = rhs / diagonal, with a diagonal of
    // exactly 1e-30 first or last.
    const std::vector<double> zeros(2, 0.0);
    const std::vector<double> first_tiny{1e-30, 1.0};
    const std::vector<double> last_tiny{1.0, 1e-30};
    std::vector<double> out;
    ASSERT_TRUE(PeriodicCubicSpline3D::cyclic_solve(zeros, first_tiny, zeros, 0.0, std::vector{1e-30, 2.0}, out));
    EXPECT_EQ(out, (std::vector<double>{1.0, 2.0}));
    ASSERT_TRUE(PeriodicCubicSpline3D::cyclic_solve(zeros, last_tiny, zeros, 0.0, std::vector{2.0, 1e-30}, out));
    EXPECT_EQ(out, (std::vector<double>{2.0, 1.0}));
}

// ---- construction and evaluation -----------------------------------------

TEST(PeriodicCubicSpline, RejectsFewerThanFourPoints) {
    for (std::size_t n = 0; n < 4; ++n) {
        try {
            PeriodicCubicSpline3D spline(circle(n, 1.0));
            ADD_FAILURE() << n << " points were accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "PeriodicCubicSpline3D requires >= 4 points");
        }
    }
    EXPECT_NO_THROW(PeriodicCubicSpline3D(circle(4, 1.0)));
}

TEST(PeriodicCubicSpline, ChordParameterAndInterpolation) {
    const Polyline pts = wobbly_loop(23);
    const PeriodicCubicSpline3D s(pts);
    ASSERT_EQ(s.count, 23u);
    ASSERT_EQ(s.knots.size(), 24u);
    EXPECT_EQ(s.knots[0], 0.0);
    EXPECT_EQ(s.period, s.knots[23]);
    EXPECT_EQ(s.h[22], distance(pts[0], pts[22]));  // the closing chord
    for (std::size_t i = 0; i < s.count; ++i) {
        SCOPED_TRACE("knot " + std::to_string(i));
        const auto p = s.eval(s.knots[i]);
        // A and B are 1 and 0 up to the rounding of knots[i+1] - knots[i].
        EXPECT_LT(distance(p.position, pts[i]), 1e-14);
        EXPECT_EQ(p.parameter, s.knots[i]);
    }
}

// The second derivative interpolates M linearly and the position interpolates
// the points whatever M is; only a correct solve makes the tangent continuous.
// A one-sided difference of 1e-9 moves the tangent by |p''| 1e-9 < 1e-8.
TEST(PeriodicCubicSpline, TangentIsContinuousAtEveryKnot) {
    const PeriodicCubicSpline3D s(wobbly_loop(23));
    const double eps = 1e-9;
    for (std::size_t i = 0; i < s.count; ++i) {
        SCOPED_TRACE("knot " + std::to_string(i));
        const double k = s.knots[i];
        const auto left = s.eval(k - eps);
        const auto right = s.eval(k + eps);
        EXPECT_LT(distance(left.first_derivative, right.first_derivative), 1e-7);
        EXPECT_LT(distance(left.second_derivative, right.second_derivative), 1e-7);
    }
}

TEST(PeriodicCubicSpline, ParameterWrapsByThePeriod) {
    const PeriodicCubicSpline3D s(wobbly_loop(17));
    const double L = s.period;
    for (const double t : {0.1, 0.37 * L, 0.999 * L}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        // t + L rounds, so the two parameters agree to a few ulp of L.
        const auto base = s.eval(t);
        for (const double shifted : {t + L, t - L, t + 3.0 * L}) {
            const auto p = s.eval(shifted);
            EXPECT_NEAR(p.parameter, t, 4e-15 * L);
            EXPECT_LT(distance(p.position, base.position), 1e-13);
            EXPECT_LT(distance(p.first_derivative, base.first_derivative), 1e-12);
        }
    }
    // A negative parameter is read from the end of the period.
    const auto neg = s.eval(-0.25 * L);
    EXPECT_NEAR(neg.parameter, 0.75 * L, 4e-15 * L);
}

TEST(PeriodicCubicSpline, Wrap01) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(7.5, 2.0), 1.5);
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(-0.5, 2.0), 1.5);
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(-4.0, 2.0), 0.0);
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(1.0, 0.0), 0.0);
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(1.0, -3.0), 0.0);
    EXPECT_EQ(PeriodicCubicSpline3D::wrap01(1.0, nan), 0.0);
}

TEST(PeriodicCubicSpline, CoincidentNeighboursGiveTheChordFloor) {
    const Polyline pts = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const PeriodicCubicSpline3D s(pts);
    EXPECT_EQ(s.h[1], 1e-12);
    for (double t = 0.0; t < s.period; t += 0.01) {
        const auto p = s.eval(t);
        ASSERT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.first_derivative[1]) &&
                    std::isfinite(p.second_derivative[0]))
            << "t = " << t;
    }
}

// Points read in a unit 2^-k of theirs carry the floor along as 1e-12 2^-k:
// the spline is then the one of the points as given, scaled exactly, with a
// coincident pair floored alike (the reach's frame relies on this).
TEST(PeriodicCubicSpline, AFloorCarriedWithThePointsGivesTheSplineScaled) {
    const Polyline given = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}, {-0.5, 0.5, 0.25}};
    const PeriodicCubicSpline3D plain(given);
    for (const int k : {-60, 45, 56}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        Polyline framed = given;
        for (Vec3& p : framed) {
            p = {std::ldexp(p[0], -k), std::ldexp(p[1], -k), std::ldexp(p[2], -k)};
        }
        const PeriodicCubicSpline3D s(framed, std::ldexp(PeriodicCubicSpline3D::kMinChord, -k));
        EXPECT_EQ(s.h[1], std::ldexp(1e-12, -k));
        EXPECT_EQ(s.period, std::ldexp(plain.period, -k));
        for (std::size_t i = 0; i < given.size(); ++i) {
            EXPECT_EQ(s.knots[i + 1], std::ldexp(plain.knots[i + 1], -k));
            for (std::size_t d = 0; d < 3; ++d) {
                EXPECT_EQ(s.M[d][i], std::ldexp(plain.M[d][i], k));
            }
        }
    }
}

// ---- arc length -----------------------------------------------------------

TEST(PeriodicCubicSplineLength, CircleApproachesItsCircumferenceFromBelow) {
    const double R = 2.5;
    double previous_gap = 0.0;
    for (const std::size_t n : {32u, 64u, 128u}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const auto r = PeriodicCubicSpline3D(circle(n, R)).integrated_arclength(1e-10, 1e-10);
        EXPECT_TRUE(r.converged);
        EXPECT_GE(r.interval_count, n);
        // A sum of the pieces' Kronrod error estimates, each positive for a
        // speed that is no polynomial, within the tolerance asked for.
        EXPECT_GT(r.error, 0.0);
        EXPECT_LE(r.error, 1e-10 * r.length + 1e-10);
        const double gap = 2.0 * kPi * R - r.length;
        EXPECT_GT(gap, 0.0);
        if (previous_gap > 0.0) {
            // Fourth order: halving the spacing divides the gap by ~16.
            EXPECT_NEAR(previous_gap / gap, 16.0, 1.0);
        }
        previous_gap = gap;
    }
}

TEST(PeriodicCubicSplineLength, LongerThanThePolygonAndWithinItsErrorBound) {
    const Polyline pts = wobbly_loop(6);
    const PeriodicCubicSpline3D s(pts);
    double polygon = 0.0;
    for (double chord : s.h) {
        polygon += chord;
    }
    const auto coarse = s.integrated_arclength(1e-6, 1e-6);
    const auto fine = s.integrated_arclength(1e-14, 1e-14);
    EXPECT_GT(fine.length, polygon);
    EXPECT_TRUE(coarse.converged);
    EXPECT_GT(fine.interval_count, coarse.interval_count);
    EXPECT_LE(std::fabs(coarse.length - fine.length), 1e-6 * fine.length + 1e-6);
}

TEST(PeriodicCubicSplineLength, ToleranceNotAboveZeroIsTheDefault) {
    const PeriodicCubicSpline3D s(wobbly_loop(12));
    const auto want = s.integrated_arclength(1e-10, 1e-10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> replaced = {{0.0, 0.0}, {-1.0, -5.0}, {nan, nan}};
    for (const auto& [abs_tol, rel_tol] : replaced) {
        const auto got = s.integrated_arclength(abs_tol, rel_tol);
        EXPECT_EQ(got.length, want.length);
        EXPECT_EQ(got.error, want.error);
        EXPECT_EQ(got.interval_count, want.interval_count);
        EXPECT_EQ(got.converged, want.converged);
    }
}

// A NaN point makes every speed NaN, so no piece passes the tolerance test
// until it is narrower than 1e-15 of the period: only the split cap (64
// splits per knot interval) ends the work.
TEST(PeriodicCubicSplineLength, SplitCapBoundsTheWorkOnNaNInput) {
    // Radius 1e-10 too: the narrowest piece, 1e-15 of a period near 3e-10, is
    // reached long before the cap (about 49 halvings of a chord).
    for (const double radius : {1.0, 1e-10}) {
        SCOPED_TRACE(radius);
        Polyline pts = circle(4, radius);
        pts[2][1] = std::numeric_limits<double>::quiet_NaN();
        const auto r = PeriodicCubicSpline3D(pts).integrated_arclength(1e-10, 1e-10);
        EXPECT_FALSE(r.converged);
        EXPECT_TRUE(std::isnan(r.length));
        // Stopped at the first split past 64 n: the n starting pieces plus one
        // piece per split.
        EXPECT_EQ(r.interval_count, 4u + 64u * 4u + 1u);
    }
}

TEST(PeriodicCubicSplineLength, PieceCapAdmits200000Pieces) {
    // 200000 knot intervals fit and are integrated as usual; one more is
    // returned as the starting pieces, unconverged, their errors summed.
    const auto fits = PeriodicCubicSpline3D(circle(200000, 1.0)).integrated_arclength(1e-10, 1e-10);
    EXPECT_TRUE(fits.converged);
    EXPECT_EQ(fits.interval_count, 200000u);
    const std::size_t n = 200001;
    const auto r = PeriodicCubicSpline3D(circle(n, 1.0)).integrated_arclength(1e-10, 1e-10);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.interval_count, n);
    EXPECT_NEAR(r.length, 2.0 * kPi, 1e-9);
    EXPECT_GT(r.error, 0.0);
}

TEST(PeriodicCubicSplineLength, PollingLeavesTheBitsAndCanStop) {
    const PeriodicCubicSpline3D s(circle(20000, 1.0));
    std::size_t polls = 0;
    const auto polled = s.integrated_arclength(1e-12, 1e-12, [&] { ++polls; });
    const auto plain = s.integrated_arclength(1e-12, 1e-12);
    EXPECT_GT(polls, 0u);
    EXPECT_EQ(polled.length, plain.length);
    EXPECT_EQ(polled.error, plain.error);
    EXPECT_THROW(s.integrated_arclength(1e-12, 1e-12, [] { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

}  // namespace
