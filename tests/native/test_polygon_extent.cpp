// The pass that decides a polygon's frame and sums its length, against the
// defining forms: `edge_frame`, which reads point by point, and the plain
// length loop; and the frame's choice at the edges of the plain range.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/exact_frame.hpp"
#include "core/tube/polygon_extent.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/segment_pair_search.hpp"

namespace {

namespace td = zuv::tube::detail;
using zuv::ExactFrame;
using zuv::Polyline;
using zuv::Vec3;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Equal bits, but any NaN equals any NaN (which NaN a sum returns is the
// compiler's choice of operand order).
::testing::AssertionResult same_bits(double a, double b) {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a << " and " << b << " differ in their bits";
}

::testing::AssertionResult same_frame(const ExactFrame& got, const ExactFrame& want) {
    bool same = got.exponent() == want.exponent();
    for (int axis = 0; axis < 3; ++axis) {
        same = same && std::bit_cast<std::uint64_t>(got.origin()[axis]) ==
                           std::bit_cast<std::uint64_t>(want.origin()[axis]);
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "frame (" << got.origin()[0] << ", " << got.origin()[1] << ", "
                                         << got.origin()[2] << ") 2^" << got.exponent() << " instead of ("
                                         << want.origin()[0] << ", " << want.origin()[1] << ", " << want.origin()[2]
                                         << ") 2^" << want.exponent();
}

// The plain length: |P_(k+1 mod N) - P_k| summed in edge order from 0.
double plain_length(const Polyline& points) {
    double sum = 0.0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        sum += zuv::v_norm(zuv::v_sub(points[(k + 1) % points.size()], points[k]));
    }
    return sum;
}

// The frame the measures are taken in, decided on `edge_frame`'s frame.
ExactFrame reference_polygon_frame(const Polyline& points) {
    const ExactFrame frame = zuv::edge_frame({points}, true);
    if (frame.origin() == Vec3{0.0, 0.0, 0.0} && std::abs(frame.exponent()) <= 200) {
        return {};
    }
    return frame;
}

Polyline scaled(Polyline points, int k) {
    for (Vec3& p : points) {
        p = {std::ldexp(p[0], k), std::ldexp(p[1], k), std::ldexp(p[2], k)};
    }
    return points;
}

Polyline moved(Polyline points, const Vec3& offset) {
    for (Vec3& p : points) {
        p = zuv::v_add(p, offset);
    }
    return points;
}

// Polygons of every lane remainder (the closing edge falls in the lanes'
// tail or not), at scales across the double range, far out and on a plane
// off the origin, with coincident points, a non-finite coordinate at every
// place, and finite coordinates whose half-differences sum past the range.
std::vector<Polyline> polygons() {
    std::mt19937_64 random(96);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<Polyline> out;
    const auto random_polygon = [&](std::size_t n) {
        Polyline points(n);
        for (Vec3& p : points) {
            p = {gauss(random), gauss(random), gauss(random)};
        }
        return points;
    };
    for (std::size_t n = 0; n <= 41; ++n) {
        out.push_back(random_polygon(n));
    }
    out.push_back(random_polygon(1000));
    const Polyline base = random_polygon(23);
    for (const int k : {-1074, -1060, -900, -202, -201, -200, -199, -60, 1, 60, 199, 200, 201, 202, 900, 1021}) {
        out.push_back(scaled(base, k));
    }
    for (const double distance : {1e3, 2e3, 1e6, -1e12, 1e300}) {
        out.push_back(moved(base, {distance, 0.0, 0.0}));
        out.push_back(moved(base, {0.5, -distance, distance}));
    }
    Polyline planar = base;
    for (Vec3& p : planar) {
        p[2] = 3.0;
    }
    out.push_back(planar);
    out.push_back(Polyline(7, Vec3{1.5, -2.0, 0.25}));
    for (std::size_t at = 0; at < 9; ++at) {
        for (int axis = 0; axis < 3; ++axis) {
            for (const double bad : {nan, inf, -inf}) {
                Polyline points = random_polygon(9);
                points[at][axis] = bad;
                out.push_back(points);
            }
        }
    }
    Polyline alternating(12);
    for (std::size_t k = 0; k < alternating.size(); ++k) {
        const double x = (k % 2 == 0 ? 1.5e308 : -1.5e308);
        alternating[k] = {x, -x, 1.0};
    }
    out.push_back(alternating);
    return out;
}

TEST(PolygonExtent, DecidesTheFrameEdgeFrameGivesForEveryPolygon) {
    const std::vector<Polyline> cases = polygons();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("polygon " + std::to_string(c) + " of " + std::to_string(cases[c].size()) + " points");
        for (const bool with_length : {false, true}) {
            const td::PolygonExtent extent = td::polygon_extent(cases[c], with_length);
            EXPECT_TRUE(same_frame(extent.frame, zuv::edge_frame({cases[c]}, true)));
            EXPECT_TRUE(same_frame(td::polygon_frame_of(extent), reference_polygon_frame(cases[c])));
        }
        EXPECT_TRUE(same_frame(td::polygon_frame(cases[c]), reference_polygon_frame(cases[c])));
    }
}

TEST(PolygonExtent, SumsThePlainLengthToTheBit) {
    const std::vector<Polyline> cases = polygons();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("polygon " + std::to_string(c) + " of " + std::to_string(cases[c].size()) + " points");
        const Polyline& points = cases[c];
        if (points.size() < 2) {
            EXPECT_EQ(td::polygon_extent(points, true).length, 0.0);
            EXPECT_EQ(zuv::ResolvedTubeGeometry::length(points), 0.0);
            continue;
        }
        EXPECT_TRUE(same_bits(td::polygon_extent(points, true).length, plain_length(points)));
        // The public length: the plain sum unless a frame is taken, then the
        // sum in the frame taken back.
        const ExactFrame frame = reference_polygon_frame(points);
        const double want = frame.is_identity() ? plain_length(points)
                                                : frame.from_frame(plain_length(frame.to_frame(points)), 1);
        EXPECT_TRUE(same_bits(zuv::ResolvedTubeGeometry::length(points), want));
    }
}

// A square of side D in the plane z = 0 from the origin, moved `offset` along x.
Polyline square(double side, double offset = 0.0) {
    return {{offset, 0.0, 0.0}, {offset + side, 0.0, 0.0}, {offset + side, side, 0.0}, {offset, side, 0.0}};
}

// The polygon mirrored in the plane x = 0.
Polyline mirrored(Polyline points) {
    for (Vec3& p : points) {
        p[0] = -p[0];
    }
    return points;
}

struct RangeEdge {
    const char* name;
    Polyline points;
    bool plain;
    int exponent;  // of edge_frame's frame
};

// The plain range ends where the largest half-difference h leaves
// [2^-201, 2^200) (the square's h is D / 2), and where a set lies 1024 times
// its half-width from the origin or farther on an axis (the square moved by
// x has half-width 1/2 along x).
TEST(PolygonFrame, TakesTheFrameJustOutsideThePlainRangeAndNotJustInside) {
    const double below_2_201 = std::nextafter(0x1p201, 0.0);
    const double below_2_m200 = std::nextafter(0x1p-200, 0.0);
    const std::vector<RangeEdge> edges{
        {"side just below 2^201", square(below_2_201), true, 200},
        {"side 2^201", square(0x1p201), false, 201},
        {"side 2^-200", square(0x1p-200), true, -200},
        {"side just below 2^-200", square(below_2_m200), false, -201},
        {"1024 minus an ulp out", square(1.0, std::nextafter(1024.0, 0.0)), true, 0},
        {"1024 out", square(1.0, 1024.0), false, 0},
        {"1024 minus an ulp out, mirrored", mirrored(square(1.0, std::nextafter(1024.0, 0.0))), true, 0},
        {"1024 out, mirrored", mirrored(square(1.0, 1024.0)), false, 0},
    };
    for (const RangeEdge& edge : edges) {
        SCOPED_TRACE(edge.name);
        const ExactFrame frame = td::polygon_frame(edge.points);
        EXPECT_EQ(frame.is_identity(), edge.plain);
        EXPECT_EQ(zuv::edge_frame({edge.points}, true).exponent(), edge.exponent);
        EXPECT_TRUE(same_frame(frame, reference_polygon_frame(edge.points)));
        if (!edge.plain) {
            EXPECT_TRUE(same_frame(frame, zuv::edge_frame({edge.points}, true)));
        }
    }
}

// Just inside either end of the range the plain length and the length
// measured in `edge_frame`'s frame (a power of two away from the unit, 2^200
// at the ends) are the same bits: the plain branch gives up nothing there.
TEST(PolygonFrame, PlainAndFramedLengthsAgreeJustInsideTheRange) {
    std::mt19937_64 random(2024);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Polyline knot(37);
    for (Vec3& p : knot) {
        p = {gauss(random), gauss(random), gauss(random)};
    }
    for (const int k : {-198, -150, 3, 150, 197}) {
        SCOPED_TRACE("2^" + std::to_string(k));
        const Polyline points = scaled(knot, k);
        ASSERT_TRUE(td::polygon_frame(points).is_identity());
        const ExactFrame frame = zuv::edge_frame({points}, true);
        ASSERT_FALSE(frame.is_identity());
        EXPECT_TRUE(same_bits(zuv::ResolvedTubeGeometry::length(points),
                              frame.from_frame(plain_length(frame.to_frame(points)), 1)));
    }
}

}  // namespace
