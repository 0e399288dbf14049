// The finiteness test that every measure of a polygon starts with, against
// the test point by point.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
