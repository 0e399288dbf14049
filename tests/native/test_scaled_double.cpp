// ScaledDouble against plain doubles: the same bits for every operation whose
// plain result is a normal number, and the exact power-of-two scaling of those
// bits where the plain operands would overflow or underflow.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/common/scaled_double.hpp"

namespace {

using zuv::ScaledDouble;

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

// A double of random sign with a random significand and a binary exponent in [low, high].
double random_double(std::mt19937_64& rng, int low, int high) {
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(low, high);
    std::bernoulli_distribution negative(0.5);
    const double value = std::ldexp(significand(rng), exponent(rng));
    return negative(rng) ? -value : value;
}

TEST(ScaledDouble, OperationsKeepThePlainBitsInTheNormalRange) {
    std::mt19937_64 rng(3);
    for (int trial = 0; trial < 200000; ++trial) {
        const double a = random_double(rng, -400, 400);
        const double b = random_double(rng, -400, 400);
        ASSERT_TRUE(same_bits((ScaledDouble(a) * b).value(), a * b)) << a << " * " << b;
        ASSERT_TRUE(same_bits((ScaledDouble(a) / b).value(), a / b)) << a << " / " << b;
        ASSERT_TRUE(same_bits((ScaledDouble(a) + b).value(), a + b)) << a << " + " << b;
        ASSERT_TRUE(same_bits((ScaledDouble(a) - b).value(), a - b)) << a << " - " << b;
        ASSERT_TRUE(same_bits(sqrt(abs(ScaledDouble(a))).value(), std::sqrt(std::fabs(a)))) << a;
    }
}

TEST(ScaledDouble, OperandsBeyondTheRangeScaleExactly) {
    // The operands of each case are 2^k times operands of the normal range, and
    // so is the exact result of +, - (k for both) and * (2k), / (0), sqrt (k/2).
    std::mt19937_64 rng(5);
    for (const int k : {-1600, -900, 900, 1600}) {
        const ScaledDouble scale = ScaledDouble::ldexp(1.0, k);
        for (int trial = 0; trial < 20000; ++trial) {
            const double a = random_double(rng, -60, 60);
            const double b = random_double(rng, -60, 60);
            const ScaledDouble sa = scale * a;
            const ScaledDouble sb = scale * b;
            ASSERT_TRUE(same_bits((sa * sb / scale / scale).value(), a * b));
            ASSERT_TRUE(same_bits((sa / sb).value(), a / b));
            ASSERT_TRUE(same_bits(((sa + sb) / scale).value(), a + b));
            ASSERT_TRUE(same_bits(((sa - sb) / scale).value(), a - b));
            ASSERT_TRUE(same_bits((sqrt(abs(sa * scale)) / scale).value(), std::sqrt(std::fabs(a))));
        }
    }
}

TEST(ScaledDouble, ZerosInfinitiesAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScaledDouble big = ScaledDouble::ldexp(1.5, 2000);
    EXPECT_TRUE(same_bits((ScaledDouble(0.0) + -0.0).value(), 0.0));
    EXPECT_TRUE(same_bits((ScaledDouble(-0.0) + -0.0).value(), -0.0));
    EXPECT_TRUE(same_bits((big - big).value(), 0.0));
    EXPECT_TRUE(same_bits((big + 0.0).value(), inf));
    EXPECT_TRUE(same_bits((big * 0.0).value(), 0.0));
    EXPECT_TRUE(same_bits((big / big).value(), 1.0));
    EXPECT_TRUE(same_bits((ScaledDouble(inf) + big).value(), inf));
    EXPECT_TRUE(std::isnan((ScaledDouble(inf) - inf).value()));
    EXPECT_TRUE(std::isnan((ScaledDouble(inf) * 0.0).value()));
    EXPECT_TRUE(std::isnan((ScaledDouble(nan) + big).value()));
    EXPECT_TRUE(std::isnan(sqrt(ScaledDouble(-1.0)).value()));
    EXPECT_TRUE(same_bits((ScaledDouble(1.0) / 0.0).value(), inf));
    // Results past the range round once at the end: to inf, or gradually to 0.
    EXPECT_TRUE(same_bits(big.value(), inf));
    EXPECT_TRUE(same_bits((ScaledDouble(1.0) / big).value(), 0.0));
    EXPECT_TRUE(same_bits(ScaledDouble::ldexp(1.0, -1074).value(), std::numeric_limits<double>::denorm_min()));
}

}  // namespace
