/*
 * Checks the zuv vector helpers: v_unit's fall back to the x axis for tiny vectors, its exact
 * division by the norm and its passing on of NaN, cross, dot, norm, add, subtract and scale on
 * simple inputs, and that PI and PHI equal their long-double definitions.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/common/constants.hpp"
#include "core/common/vec3.hpp"

namespace {

using zuv::Vec3;

TEST(Vec3, UnitFallsBackToXAxisBelowThreshold) {
    EXPECT_EQ(zuv::v_unit({0.0, 0.0, 0.0}), (Vec3{1.0, 0.0, 0.0}));
    // 5e-31 falls back and 2e-30 is normalised, so the threshold lies somewhere between the two.
    EXPECT_EQ(zuv::v_unit({5e-31, 0.0, 0.0}), (Vec3{1.0, 0.0, 0.0}));
    // Just above the threshold the vector is still normalised.
    EXPECT_EQ(zuv::v_unit({0.0, 2e-30, 0.0}), (Vec3{0.0, 1.0, 0.0}));
}

TEST(Vec3, UnitDividesEachComponentByTheNorm) {
    const Vec3 v{1.0, 2.0, 2.0};
    // The norm of (1, 2, 2) is exactly 3, so exact equality with each component divided by 3 is
    // expected.
    EXPECT_EQ(zuv::v_unit(v), (Vec3{1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}));
}

TEST(Vec3, UnitOfNaNIsNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3 u = zuv::v_unit({nan, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(u[0]));
}

TEST(Vec3, CrossDotNormAndOperators) {
    const Vec3 x{1.0, 0.0, 0.0};
    const Vec3 y{0.0, 1.0, 0.0};
    EXPECT_EQ(zuv::v_cross(x, y), (Vec3{0.0, 0.0, 1.0}));
    EXPECT_EQ(zuv::v_dot(x, y), 0.0);
    EXPECT_EQ(zuv::v_norm({3.0, 4.0, 12.0}), 13.0);
    using zuv::operator-;
    EXPECT_EQ(Vec3({4.0, 5.0, 6.0}) - Vec3({1.0, 1.0, 1.0}), (Vec3{3.0, 4.0, 5.0}));
    EXPECT_EQ(zuv::v_add(x, y), (Vec3{1.0, 1.0, 0.0}));
    EXPECT_EQ(zuv::v_mul(y, -2.0), (Vec3{0.0, -2.0, 0.0}));
}

TEST(Constants, MatchTheirDefinitionsInLongDouble) {
    EXPECT_EQ(ZUV::Constants::PI, std::acos(-1.0L));
    EXPECT_EQ(ZUV::Constants::PHI, (1.0L + std::sqrt(5.0L)) / 2.0L);
}

}  // namespace
