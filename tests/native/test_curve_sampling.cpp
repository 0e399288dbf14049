/*
 * Checks CurveSampling's samplers against points worked out by hand: equal-arclength resampling of
 * closed polylines, reversal, Fourier sums sampled at equally spaced parameters, the
 * arclength-uniform Fourier mode, and circles. Results are compared with EXPECT_EQ where every
 * value is dyadic or is built by the same operations as the expected value. Where cos and sin near
 * their zeros come in, max_deviation bounds the error instead. The arclength mode is pinned down
 * as the parametric sampler at a dense count followed by resample_closed_arclength, so the
 * dense-count rule is tested through that identity.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/curve_sampling.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::curve::CurveSampling;
using zuv::curve::FourierTerm;

// Bit-exact checks in ParametricAngleIsParameterTimesFrequency need this double and the order
// (i·kTwoPi)/n to give the same parameters as the sampler.
constexpr double kTwoPi = 6.283185307179586;
// Degenerate inputs, with no length or no terms, are expected to give n copies of this point.
const Vec3 kOrigin{0.0, 0.0, 0.0};

// Largest coordinate difference; used where results are compared with
// trigonometric values (rounding of cos and sin near their zeros, ~1e-16).
double max_deviation(const Polyline& a, const Polyline& b) {
    // A size mismatch is recorded as a failure, but the loop still compares the common prefix and
    // returns its worst difference.
    EXPECT_EQ(a.size(), b.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int d = 0; d < 3; ++d) {
            worst = std::max(worst, std::fabs(a[i][d] - b[i][d]));
        }
    }
    return worst;
}

// The perimeter is 4, which includes the closing edge from (0,1) back to (0,0).
const Polyline kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// An ellipse, whose parameter samples are not equally spaced in arclength.
const std::vector<FourierTerm> kEllipse = {{1.0, {3.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}};

TEST(CurveSamplingResample, UnitSquareToEightIncludesTheClosingEdge) {
    // The step is 4/8 = 0.5. Sample 7 at s = 3.5 lies half-way along the closing edge, giving (0,
    // 0.5, 0), so the closing edge counts towards the length.
    const Polyline expected = {{0, 0, 0},   {0.5, 0, 0}, {1, 0, 0}, {1, 0.5, 0},
                               {1, 1, 0},   {0.5, 1, 0}, {0, 1, 0}, {0, 0.5, 0}};
    // Every target and fraction is a dyadic number: the result is exact.
    EXPECT_EQ(CurveSampling::resample_closed_arclength(kUnitSquare, 8), expected);
}

// n = 0 gives nothing and n = 1 gives the first point unchanged. Inputs with no positive length
// give n origins rather than an exception.
TEST(CurveSamplingResample, CountsAndDegenerateInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Polyline points;
        std::size_t n;
        Polyline expected;
    } cases[] = {
        {"n-zero", kUnitSquare, 0, {}},
        {"n-one-is-first-point", {{2, 3, 4}, {5, 3, 4}, {5, 6, 4}}, 1, {{2, 3, 4}}},
        {"no-points", {}, 3, Polyline(3, kOrigin)},
        {"one-point", {{2, 3, 4}}, 3, Polyline(3, kOrigin)},
        {"all-equal", {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}}, 3, Polyline(3, kOrigin)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CurveSampling::resample_closed_arclength(c.points, c.n), c.expected);
    }
    // A NaN or infinite coordinate leaves no length: every sample is NaN, not
    // the origin of a polygon of length 0.
    for (const double bad : {nan, std::numeric_limits<double>::infinity()}) {
        // Two samples of a triangle with one bad coordinate; all three components of each sample
        // must be NaN.
        for (const Vec3& sample : CurveSampling::resample_closed_arclength({{0, 0, 0}, {bad, 0, 0}, {0, 1, 0}}, 2)) {
            EXPECT_TRUE(std::isnan(sample[0]) && std::isnan(sample[1]) && std::isnan(sample[2]));
        }
    }
}

TEST(CurveSamplingResample, DuplicatePointsArePassedOver) {
    // The repeats form zero-length segments, including the repeated last point before the closing
    // edge. The perimeter stays 4, so the output must match the plain square bit for bit.
    const Polyline doubled = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(CurveSampling::resample_closed_arclength(doubled, 8),
              CurveSampling::resample_closed_arclength(kUnitSquare, 8));
}

TEST(CurveSamplingResample, PointsLieAtEqualArclength) {
    // A triangle with sides 3, 4, 5 (L = 12) resampled to 24: every step is 0.5.
    const Polyline triangle = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};
    // Sample i lies at s = 0.5·i.
    const Polyline out = CurveSampling::resample_closed_arclength(triangle, 24);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(out[6], (Vec3{3, 0, 0}));   // s = 3 falls on the vertex
    EXPECT_EQ(out[14], (Vec3{3, 4, 0}));  // s = 7
    // On the hypotenuse, back towards the start: s = 11.5 is 4.5 along it.
    EXPECT_NEAR(out[23][0], 3.0 - 0.6 * 4.5, 1e-15);
    EXPECT_NEAR(out[23][1], 4.0 - 0.8 * 4.5, 1e-15);
}

TEST(CurveSamplingReverse, ReversesOrder) {
    const Polyline abc = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(CurveSampling::reverse_traversal(abc), (Polyline{{3, 0, 0}, {2, 0, 0}, {1, 0, 0}}));
    // Empty and single-point inputs come back as they are.
    EXPECT_EQ(CurveSampling::reverse_traversal({}), Polyline{});
    EXPECT_EQ(CurveSampling::reverse_traversal({{1, 2, 3}}), (Polyline{{1, 2, 3}}));
}

TEST(CurveSamplingFourier, UnitCircleAtFourPoints) {
    // One term with k = 1 gives cos t·A + sin t·B, the unit circle, and the four samples lie at t
    // = 0, π/2, π and 3π/2.
    const std::vector<FourierTerm> circle = {{1.0, {1, 0, 0}, {0, 1, 0}}};
    const Polyline expected = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    EXPECT_LT(max_deviation(CurveSampling::sample_fourier_parametric(circle, 4), expected), 1e-15);
}

TEST(CurveSamplingFourier, ParametricCountsAndEmptyTerms) {
    // n = 0 gives an empty result, and no terms give n origins.
    EXPECT_TRUE(CurveSampling::sample_fourier_parametric(kEllipse, 0).empty());
    EXPECT_EQ(CurveSampling::sample_fourier_parametric({}, 5), Polyline(5, kOrigin));
}

TEST(CurveSamplingFourier, ParametricAngleIsParameterTimesFrequency) {
    // Non-integer frequency and a constant term, summed in the given order.
    const std::vector<FourierTerm> terms = {{0.0, {0.25, -1.0, 2.0}, {9.0, 9.0, 9.0}},
                                            {2.5, {1.0, 0.5, -0.75}, {0.3, -0.2, 0.1}}};
    const std::size_t n = 7;
    // The k = 0 term adds A at every sample, since cos 0 = 1 and sin 0 = 0 leave B = (9,9,9) with
    // no weight. The k = 2.5 term shows that the angle is t·k without k being rounded.
    const Polyline got = CurveSampling::sample_fourier_parametric(terms, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) * kTwoPi) / static_cast<double>(n);
        Vec3 expected{0.0, 0.0, 0.0};
        for (const FourierTerm& term : terms) {
            // The expected sum repeats the sampler's order of terms and axes, so EXPECT_EQ can
            // demand identical bits.
            const double c = std::cos(t * term.k);
            const double s = std::sin(t * term.k);
            for (int d = 0; d < 3; ++d) {
                expected[d] += c * term.A[d] + s * term.B[d];
            }
        }
        EXPECT_EQ(got[i], expected) << i;
    }
}

TEST(CurveSamplingFourier, WithoutFlagIsParametric) {
    // With the flag off, sample_fourier returns exactly the parametric samples.
    EXPECT_EQ(CurveSampling::sample_fourier(kEllipse, 9, false), CurveSampling::sample_fourier_parametric(kEllipse, 9));
}

TEST(CurveSamplingFourier, DenseCountFollowsLargestFrequency) {
    const struct {
        double largest_k;
        std::size_t dense;
    } cases[] = {{300.0, 4800}, {-300.0, 4800}, {300.03, 4800}, {256.0, 4096}, {2.0, 4096}, {256.5, 4104}};
    // Each case appends one small term whose |k| is the largest. The expected dense count is
    // 16·|k| with the sign ignored: 300 gives 4800, 256.5 gives 4104, and 300.03 gives 4800 from
    // 4800.48. The count never drops below 4096, the value reached by both 256 and 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest_k);
        std::vector<FourierTerm> terms = kEllipse;
        terms.push_back({c.largest_k, {0.01, 0.0, 0.0}, {0.0, 0.0, 0.02}});
        const Polyline dense = CurveSampling::sample_fourier_parametric(terms, c.dense);
        // The arclength mode must equal the dense parametric polyline resampled to 50 points, bit
        // for bit.
        EXPECT_EQ(CurveSampling::sample_fourier(terms, 50, true), CurveSampling::resample_closed_arclength(dense, 50));
    }
}

TEST(CurveSamplingFourier, ArclengthUniformStartsAtParameterZero) {
    const Polyline out = CurveSampling::sample_fourier(kEllipse, 16, true);
    ASSERT_EQ(out.size(), 16u);
    // At t = 0 the ellipse term gives A = (3,0,0) exactly, so the first sample is the point at
    // parameter zero.
    EXPECT_EQ(out[0], (Vec3{3.0, 0.0, 0.0}));
    // Traversal direction kept: counter-clockwise, so the second point has y > 0.
    EXPECT_GT(out[1][1], 0.0);
    // Empty terms and n = 0 behave as they do in the parametric sampler.
    EXPECT_EQ(CurveSampling::sample_fourier({}, 4, true), Polyline(4, kOrigin));
    EXPECT_TRUE(CurveSampling::sample_fourier(kEllipse, 0, true).empty());
}

TEST(CurveSamplingFourier, RejectsFrequenciesWithoutADenseCount) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), zuv::curve::kMaxDenseFrequency + 1.0,
                            -1e300};
    // Each bad frequency (NaN, ±infinity, just over the limit, or hugely negative) must make the
    // arclength mode throw invalid_argument with exactly this message.
    for (const double k : cases) {
        SCOPED_TRACE(k);
        std::vector<FourierTerm> terms = kEllipse;
        terms.push_back({k, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}});
        try {
            CurveSampling::sample_fourier(terms, 8, true);
            // Reached only if the call returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "sample_fourier: terms must have finite frequencies k with |k| <= 1048576.");
        }
        // Without the dense sampling there is no count to form: no check.
        EXPECT_EQ(CurveSampling::sample_fourier(terms, 3, false).size(), 3u);
    }
}

TEST(CurveSamplingCircle, FourPointsAndEmpty) {
    const Polyline expected = {{2, 0, 0.5}, {0, 2, 0.5}, {-2, 0, 0.5}, {0, -2, 0.5}};
    // Radius 2 at height 0.5, starting on the +x axis and turning counter-clockwise by quarter
    // turns.
    EXPECT_LT(max_deviation(CurveSampling::sample_circle(4, 2.0, 0.5), expected), 1e-15);
    EXPECT_TRUE(CurveSampling::sample_circle(0, 2.0, 0.5).empty());
}

}  // namespace
