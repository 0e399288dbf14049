// The finiteness test that every measure of a polygon starts with, and the
// frame of a point cloud (read in vector lanes), against the same tests point
// by point.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/exact_frame.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;

bool reference_all_finite(const Polyline& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    });
}

// Every length from 0 to 9 points (the lanes' remainders), a NaN or an
// infinity at each coordinate, and finite extremes that must pass.
TEST(ExactFrame, AllFiniteFindsANonFiniteCoordinateAnywhere) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t n = 0; n <= 9; ++n) {
        Polyline points(n);
        for (std::size_t k = 0; k < n; ++k) {
            points[k] = {std::numeric_limits<double>::max(), -0x1p-1074, static_cast<double>(k) - 4.5};
        }
        EXPECT_TRUE(zuv::all_finite(points)) << n << " points";
        for (std::size_t at = 0; at < 3 * n; ++at) {
            for (const double bad : {nan, -nan, inf, -inf}) {
                Polyline broken = points;
                broken[at / 3][at % 3] = bad;
                SCOPED_TRACE(std::to_string(n) + " points, coordinate " + std::to_string(at));
                EXPECT_FALSE(zuv::all_finite(broken));
                EXPECT_EQ(zuv::all_finite(broken), reference_all_finite(broken));
            }
        }
    }
}

// The frame of a cloud found point by point: the least and largest coordinate
// on each axis, decided by the same function as the lanes' bounds.
zuv::ExactFrame reference_cloud_frame(const Polyline& points) {
    if (points.empty() || !reference_all_finite(points)) {
        return {};
    }
    Vec3 lo = points[0];
    Vec3 hi = points[0];
    for (const Vec3& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    }
    double largest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        largest = std::max(largest, 0.5 * hi[axis] - 0.5 * lo[axis]);
    }
    return zuv::frame_of_extent(lo, hi, largest);
}

void expect_same_frame(const zuv::ExactFrame& got, const zuv::ExactFrame& expected) {
    EXPECT_EQ(got.exponent(), expected.exponent());
    EXPECT_EQ(got.origin(), expected.origin());
}

// Every count from 0 to 9 points, the extremes of each axis at every place
// (the lanes' remainders), clouds near the origin and far from it, and a NaN
// or an infinity at each coordinate; the coordinate arrays alone and with a
// second cloud give the frame of the points together.
TEST(ExactFrame, CloudFrameInLanesIsTheFramePointByPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Vec3 shift : {Vec3{0.0, 0.0, 0.0}, Vec3{1e9, -3e12, 0.0}}) {
        for (const double size : {1.0, 0x1p-700, 0x1p600}) {
            for (std::size_t n = 0; n <= 9; ++n) {
                Polyline points(n);
                for (std::size_t k = 0; k < n; ++k) {
                    const double t = static_cast<double>((5 * k + 3) % 11) - 5.0;
                    points[k] = {size * t + shift[0], size * (t * t - 7.0) + shift[1], -size * t * 0.375 + shift[2]};
                }
                std::vector<double> xs(n), ys(n), zs(n);
                for (std::size_t k = 0; k < n; ++k) {
                    xs[k] = points[k][0];
                    ys[k] = points[k][1];
                    zs[k] = points[k][2];
                }
                SCOPED_TRACE(std::to_string(n) + " points of size " + std::to_string(size));
                const zuv::ExactFrame expected = reference_cloud_frame(points);
                expect_same_frame(zuv::cloud_frame({points}), expected);
                expect_same_frame(zuv::cloud_frame(std::span<const Vec3>(points)), expected);
                expect_same_frame(zuv::cloud_frame(xs, ys, zs, {}), expected);
                const std::size_t half = n / 2;
                const Polyline first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(half));
                const Polyline rest(points.begin() + static_cast<std::ptrdiff_t>(half), points.end());
                const std::vector<std::reference_wrapper<const Polyline>> parts{first, rest};
                expect_same_frame(zuv::cloud_frame_of(parts), expected);
                expect_same_frame(zuv::cloud_frame(std::span<const double>(xs).first(half),
                                                   std::span<const double>(ys).first(half),
                                                   std::span<const double>(zs).first(half), {rest}),
                                  expected);
                for (std::size_t at = 0; at < 3 * n; ++at) {
                    for (const double bad : {nan, inf, -inf}) {
                        Polyline broken = points;
                        broken[at / 3][at % 3] = bad;
                        std::vector<double> bx = xs, by = ys, bz = zs;
                        (at % 3 == 0 ? bx : at % 3 == 1 ? by : bz)[at / 3] = bad;
                        expect_same_frame(zuv::cloud_frame({broken}), zuv::ExactFrame{});
                        expect_same_frame(zuv::cloud_frame(bx, by, bz, {}), zuv::ExactFrame{});
                    }
                }
            }
        }
    }
}

}  // namespace
