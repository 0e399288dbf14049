// The accurate radicand 1 − (|v|/c)² and the exact sums behind it.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/common/exact_sum.hpp"
#include "core/common/light_cone.hpp"

namespace {

TEST(ExactSum, RecoversWhatPlainSummationLoses) {
    zuv::ExactSum sum;
    sum.add(1e100);
    sum.add(1.0);
    sum.add(-1e100);
    EXPECT_EQ(sum.value(), 1.0);
    // (1 + 2^-30)² − 1 − 2^-29 = 2^-60, all of it in the product's error term.
    zuv::ExactSum square;
    square.add_product(1.0 + 0x1p-30, 1.0 + 0x1p-30);
    square.add(-1.0);
    square.add(-0x1p-29);
    EXPECT_EQ(square.value(), 0x1p-60);
}

// 1 − (v/c)² for v = c (1 − d) is d (2 − d) exactly when d, c and v are exact.
TEST(LightCone, ScalarSpeedsJustBelowTheReference) {
    for (const int bits : {10, 30, 45, 52}) {
        const double d = std::ldexp(1.0, -bits);
        const double v = 1.0 - d;  // exact
        const double expected = d * (2.0 - d);
        for (const int k : {-1000, -500, 0, 500, 1000}) {
            const double scaled_v = std::ldexp(v, k);
            const double c = std::ldexp(1.0, k);
            EXPECT_EQ(zuv::accurate_one_minus_squared_ratio({&scaled_v, 1}, c), expected) << bits << " " << k;
            EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(scaled_v, 0.5, std::ldexp(0.5, k)), expected);
        }
    }
}

TEST(LightCone, ProductRatios) {
    EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(1.0, 0.75, 1.0), 0.4375);
    EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(0.5, 1.0, 1.0), 0.75);
    EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(0.0, 3.0, 1.0), 1.0);
    // Ratios beyond 2^500 or below 2^-500: nothing to cancel.
    EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(0x1p510, 1.0, 1.0), -0x1p1020);
    EXPECT_EQ(zuv::accurate_one_minus_squared_product_ratio(0x1p-510, 1.0, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(zuv::accurate_one_minus_squared_product_ratio(1.0, std::numeric_limits<double>::infinity(), 1.0)));
    EXPECT_TRUE(std::isnan(zuv::accurate_one_minus_squared_product_ratio(1.0, 1.0, 0.0)));
    EXPECT_TRUE(std::isnan(zuv::accurate_one_minus_squared_product_ratio(0x1p600, 1.0, std::numeric_limits<double>::infinity())));
    // (1 + 2^-27)² = P + E with P = 1 + 2^-26 and E = 2^-54: against c = P all of the difference lies in
    // the product's error term, 1 - ((P + E) / P)² = -(2 P E + E²) / P².
    const double a = 1.0 + 0x1p-27;
    const double c = 1.0 + 0x1p-26;
    EXPECT_DOUBLE_EQ(zuv::accurate_one_minus_squared_product_ratio(a, a, c), -0x1p-53 / c);
}

TEST(LightCone, PlainDifferenceStaysWhereItIsSound) {
    const double v = 0.6;
    const double plain = 1.0 - (v * v) / (1.0 * 1.0);
    EXPECT_EQ(zuv::refine_one_minus_squared_ratio(plain, {&v, 1}, 1.0), plain);
    // Non-finite arguments and c = 0 come back as the caller computed them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(zuv::refine_one_minus_squared_ratio(nan, {&nan, 1}, 1.0)));
    const double zero = 0.0;
    EXPECT_TRUE(std::isnan(zuv::refine_one_minus_squared_ratio(nan, {&zero, 1}, 0.0)));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(zuv::refine_one_minus_squared_ratio(1.0, {&v, 1}, inf), 1.0);
}

}  // namespace
