// The directed Hausdorff scan against the plain one kept here: every point
// against every segment, one square root per pair, NaN-propagating extremes.
// The fast scan's pruning and its single square root must give the same bits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/invariants/polygonal_smooth_certificate.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::testing_support::random_points;
using zuv::testing_support::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Projects a onto the line through p and q, clamps t to [0, 1], and takes one square root of the
// remaining offset. A zero-length segment gives t = 0, the distance to p. For example, a = (0.5,
// 1, 0) with p = (0, 0, 0), q = (1, 0, 0) gives t = 0.5 and distance 1.
double reference_point_segment(const Vec3& a, const Vec3& p, const Vec3& q) {
    const Vec3 d = zuv::v_sub(q, p);
    const double length_sq = zuv::v_dot(d, d);
    double t = length_sq > 0.0 ? zuv::v_dot(zuv::v_sub(a, p), d) / length_sq : 0.0;
    if (t < 0.0) {
        t = 0.0;
    }
    if (t > 1.0) {
        t = 1.0;
    }
    return zuv::v_norm(zuv::v_sub(a, zuv::v_add(p, zuv::v_mul(d, t))));
}

// Scans every point of a against every segment of b, keeping the largest of the per-point nearest
// distances. If a is empty the result is 0, even when b is also empty. If only b is empty the
// result is infinity. Any NaN distance makes the whole result NaN.
double reference_directed_hausdorff(const Polyline& a, const Polyline& b) {
    if (a.empty()) {
        return 0.0;
    }
    if (b.empty()) {
        return kInf;
    }
    double largest = 0.0;
    bool saw_nan = false;
    for (const Vec3& point : a) {
        double nearest = kInf;
        // i runs from 1 to b.size(), so i % b.size() wraps the last step to index 0 and adds the
        // closing segment back to the first point. A one-point b yields a single zero-length
        // segment.
        for (std::size_t i = 1; i <= b.size(); ++i) {
            const double distance = reference_point_segment(point, b[i - 1], b[i % b.size()]);
            // std::min(nearest, NaN) returns nearest, so a NaN would vanish from the minimum
            // without this flag.
            saw_nan = saw_nan || std::isnan(distance);
            nearest = std::min(nearest, distance);
        }
        largest = std::max(largest, nearest);
    }
    return saw_nan ? kNaN : largest;
}

// Places n points evenly around a circle in the xy-plane, starting at phase. A direction of -1
// walks the circle in reverse order. The 0.01 sin(3s) term gives the points a small z ripple.
Polyline circle(std::size_t n, double radius, double phase, int direction) {
    Polyline points(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = direction * 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n) + phase;
        points[i] = {radius * std::cos(s), radius * std::sin(s), 0.01 * std::sin(3.0 * s)};
    }
    return points;
}

void expect_same(const Polyline& a, const Polyline& b) {
    const double fast = zuv::PolygonalSmoothCertificateAPI::directed_hausdorff(a, b);
    const double plain = reference_directed_hausdorff(a, b);
    // Demands equal bits, except that two NaNs count as equal whatever their payloads.
    EXPECT_TRUE(same_bits(fast, plain) || (std::isnan(fast) && std::isnan(plain))) << fast << " vs " << plain;
}

TEST(DirectedHausdorff, MatchesThePlainScanOnCurvePairs) {
    for (const std::size_t n : {3u, 7u, 64u, 200u}) {
        for (const int direction : {1, -1}) {
            const Polyline polygon = circle(n, 1.0, 0.0, 1);
            // The smooth curve has 4n + 1 points, a 2% larger radius and a 0.3 phase shift. Both
            // orientations and both argument orders are checked.
            const Polyline smooth = circle(4 * n + 1, 1.02, 0.3, direction);
            expect_same(polygon, smooth);
            expect_same(smooth, polygon);
        }
    }
}

TEST(DirectedHausdorff, MatchesThePlainScanOnRandomClouds) {
    std::mt19937_64 rng(106);
    for (int trial = 0; trial < 40; ++trial) {
        // The scale cycles through 1e-4 up to 1e4 over every nine trials. The clouds hold 1 to 13
        // and 1 to 17 points.
        const double scale = std::pow(10.0, trial % 9 - 4);
        const Polyline a = random_points(rng, 1 + trial % 13, scale);
        const Polyline b = random_points(rng, 1 + (trial * 7) % 17, scale);
        expect_same(a, b);
        expect_same(b, a);
    }
}

TEST(DirectedHausdorff, MatchesThePlainScanOnDegenerateInput) {
    const Polyline square = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const Polyline repeated = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}};
    const Polyline one_point = {{0.5, 0.5, 0.5}};
    const Polyline with_nan = {{1, 0, 0}, {kNaN, 0, 0}, {0, 1, 0}};
    const Polyline with_inf = {{1, 0, 0}, {kInf, 0, 0}, {0, 1, 0}};
    const Polyline huge = {{1e200, 0, 0}, {-1e200, 1, 0}, {0, 1e200, 0}};
    const Polyline signed_zeros = {{-0.0, 0.0, -0.0}, {0.0, -0.0, 0.0}, {-0.0, -0.0, -0.0}};
    // Every ordered pair of these eight lists is compared, including the empty list against
    // itself, where the reference returns 0.
    const std::vector<Polyline> lists = {{}, square, repeated, one_point, with_nan, with_inf, huge, signed_zeros};
    for (const Polyline& a : lists) {
        for (const Polyline& b : lists) {
            expect_same(a, b);
        }
    }
}

TEST(DirectedHausdorff, EdgeValues) {
    const Polyline square = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    EXPECT_EQ(zuv::PolygonalSmoothCertificateAPI::directed_hausdorff({}, square), 0.0);
    EXPECT_EQ(zuv::PolygonalSmoothCertificateAPI::directed_hausdorff(square, {}), kInf);
    // The closing segment counts: (0.5, -0.5) lies on it.
    EXPECT_EQ(zuv::PolygonalSmoothCertificateAPI::directed_hausdorff({{0.5, -0.5, 0.0}}, square), 0.0);
}

TEST(DirectedHausdorff, PollsDuringLongScans) {
    // Points rising ever further above the circle: each raises the maximum,
    // so none leaves its scan early (3000 x 4000 pairs).
    Polyline a(3000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = {0.0, 0.0, static_cast<double>(i)};
    }
    const Polyline b = circle(4000, 2.0, 0.1, -1);
    int polls = 0;
    // The callback only counts its calls. The polled result must still match the unpolled scan and
    // the reference bit for bit.
    const double polled = zuv::PolygonalSmoothCertificateAPI::directed_hausdorff(a, b, [&] { ++polls; });
    EXPECT_GT(polls, 0);
    EXPECT_TRUE(same_bits(polled, zuv::PolygonalSmoothCertificateAPI::directed_hausdorff(a, b)));
    EXPECT_TRUE(same_bits(polled, reference_directed_hausdorff(a, b)));
}

}  // namespace
