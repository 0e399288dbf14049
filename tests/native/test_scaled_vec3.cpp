// The dot and cross products with their exponents apart, and the stencils'
// first differences: the plain bits wherever the plain expression stays in
// range, and the true result where only an intermediate left it.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/common/difference_quotient.hpp"
#include "core/common/scaled_vec3.hpp"

namespace {

using zuv::Vec3;

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

Vec3 random_vector(std::mt19937_64& rng, double size) {
    std::normal_distribution<double> normal(0.0, 1.0);
    return {size * normal(rng), size * normal(rng), size * normal(rng)};
}

TEST(ScaledVec3, PlainBitsInTheNormalRange) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> decade(-100.0, 100.0);
    for (int trial = 0; trial < 100000; ++trial) {
        const Vec3 a = random_vector(rng, std::pow(10.0, decade(rng)));
        const Vec3 b = random_vector(rng, std::pow(10.0, decade(rng)));
        ASSERT_TRUE(same_bits(zuv::scaled_dot(a, b).value(), zuv::v_dot(a, b)));
        ASSERT_TRUE(same_bits(zuv::dot_past_range(a, b).value(), zuv::v_dot(a, b)));
        ASSERT_TRUE(same_bits(zuv::norm_past_range(a), zuv::v_norm(a)));
        const Vec3 cross = zuv::values_of(zuv::scaled_cross(a, b));
        const Vec3 plain = zuv::v_cross(a, b);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(same_bits(cross[k], plain[k]));
        }
    }
}

TEST(ScaledVec3, ProductsPastTheRange) {
    // |(3, 4, 0) 1e200| overflowed as a square; (1, 1, 0) 1e200 x (1, 1, 1e-500 / 1e200)
    // cancelled inf - inf where the cross product is (1e-100, -1e-100, 0).
    EXPECT_DOUBLE_EQ(zuv::norm_past_range({3e200, 4e200, 0.0}), 5e200);
    EXPECT_DOUBLE_EQ(zuv::norm_past_range({3e-200, 4e-200, 0.0}), 5e-200);
    const Vec3 cross = zuv::values_of(zuv::scaled_cross({1e200, 1e200, 0.0}, {1e200, 1e200, 1e-300}));
    EXPECT_EQ(cross[0], 1e200 * 1e-300);
    EXPECT_EQ(cross[1], -(1e200 * 1e-300));
    EXPECT_EQ(cross[2], 0.0);
    EXPECT_EQ(zuv::dot_past_range({1e300, 1e300, 1.0}, {1e10, -1e10, 2.0}).value(), 2.0);
    EXPECT_TRUE(std::isnan(zuv::norm_past_range({std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0})));
}

// The plain root is taken where the square is a normal double, the scaled
// root elsewhere: at the square's ends of the normal range both are the
// correctly rounded norm, so the scaled root (taken everywhere, the
// reference) gives the same bits on either side of each end.
TEST(ScaledVec3, NormTakesThePlainRootExactlyWhereTheSquareIsNormal) {
    const double smallest = 0x1p-511;  // squared: the least normal double
    const double largest = std::sqrt(std::numeric_limits<double>::max());
    const Vec3 cases[] = {
        {smallest, 0.0, 0.0},
        {std::nextafter(smallest, 0.0), 0.0, 0.0},
        {std::nextafter(smallest, 1.0), 0.0, 0.0},
        {0x1p-512, 0x1p-512, 0x1p-512},
        {largest, 0.0, 0.0},
        {std::nextafter(largest, 1e300), 0.0, 0.0},
        {largest, largest, 0.0},
        {0x1p-1074, 0.0, -0x1p-1074},
        {0x1.23456789abcdep-530, 0.0, 0.0},  // a square of 14 bits: its plain root is off
        {3e-160, 4e-160, 0.0},
        {0.0, -0.0, 0.0},
        {3.0, -4.0, 12.0},
    };
    for (const Vec3& a : cases) {
        SCOPED_TRACE(std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]));
        const double plain_square = zuv::v_dot(a, a);
        const double scaled_root = sqrt(zuv::scaled_dot(a, a)).value();
        EXPECT_TRUE(same_bits(zuv::norm_past_range(a), scaled_root));
        if (std::isnormal(plain_square)) {
            EXPECT_TRUE(same_bits(zuv::norm_past_range(a), zuv::v_norm(a)));
        }
    }
    // Either side of each end the square is or is not normal, as the cases mean.
    EXPECT_TRUE(std::isnormal(zuv::v_dot(cases[0], cases[0])));
    EXPECT_FALSE(std::isnormal(zuv::v_dot(cases[1], cases[1])));
    EXPECT_TRUE(std::isnormal(zuv::v_dot(cases[4], cases[4])));
    EXPECT_FALSE(std::isnormal(zuv::v_dot(cases[5], cases[5])));
    EXPECT_EQ(zuv::norm_past_range({0x1p-600, 0.0, 0.0}), 0x1p-600);
    EXPECT_EQ(zuv::norm_past_range({0x1.23456789abcdep-530, 0.0, 0.0}), 0x1.23456789abcdep-530);
    EXPECT_EQ(zuv::norm_past_range({0x1p600, 0.0, 0.0}), 0x1p600);
}

TEST(DifferenceQuotient, PlainBitsAndHalvesPastTheRange) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> decade(-300.0, 300.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int trial = 0; trial < 100000; ++trial) {
        const double size = std::pow(10.0, decade(rng));
        const double lower = size * normal(rng);
        const double upper = size * normal(rng);
        const double spacing = std::pow(10.0, decade(rng));
        ASSERT_TRUE(same_bits(zuv::central_difference(lower, upper, spacing, spacing + spacing),
                              (upper - lower) / (spacing + spacing)));
        ASSERT_TRUE(same_bits(zuv::one_sided_difference(lower, upper, spacing), (upper - lower) / spacing));
    }
    // The difference of samples of 1.5e308 overflows; the doubled spacing 3e308 does.
    EXPECT_EQ(zuv::central_difference(-1.5e308, 1.5e308, 4.0, 8.0), 3.75e307);
    EXPECT_EQ(zuv::one_sided_difference(-1.5e308, 1.5e308, 4.0), 7.5e307);
    EXPECT_EQ(zuv::central_difference(0.0, 3e10, 1.5e308, 1.5e308 + 1.5e308), 3e10 / 1.5e308 * 0.5);
    // A non-finite sample or spacing keeps the plain IEEE result.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(zuv::central_difference(0.0, inf, 1.0, 2.0), inf);
    EXPECT_EQ(zuv::central_difference(0.0, 1.0, inf, inf), 0.0);
}

}  // namespace
