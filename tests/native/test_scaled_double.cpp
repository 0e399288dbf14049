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

TEST(PowPastRange, PlainBitsWhereBaseAndPowerAreNormal) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    for (int trial = 0; trial < 100000; ++trial) {
        const double x = std::fabs(random_double(rng, -300, 300));
        const double y = exponent(rng);
        const double plain = std::pow(x, y);
        if (std::isnormal(plain)) {
            ASSERT_TRUE(same_bits(zuv::pow_past_range(x, y).value(), plain)) << x << " ^ " << y;
        }
    }
}

TEST(PowPastRange, BasesBeyondTheRange) {
    // (2^k a)^y = 2^(k y) a^y, exactly a power of two apart for k y whole;
    // the split of y log2 x keeps about |y log2 x| 2^-53.
    std::mt19937_64 rng(9);
    for (const int k : {-2400, -1200, 1200, 2400}) {
        for (const double y : {0.5, 0.25, 1.5, -0.75, 2.0}) {
            const ScaledDouble unscale = ScaledDouble::ldexp(1.0, -static_cast<int>(k * y));
            for (int trial = 0; trial < 2000; ++trial) {
                const double a = std::fabs(random_double(rng, -60, 60));
                const double got = (zuv::pow_past_range(ScaledDouble::ldexp(a, k), y) * unscale).value();
                const double expected = std::pow(a, y);
                ASSERT_NEAR(got / expected, 1.0, 1e-13) << a << " 2^" << k << " ^ " << y;
            }
        }
    }
    // Near 1 the whole part of the exponent vanishes: (1 + 2^-40)^(2^50) past the range.
    const double near_one = 1.0 + 0x1p-40;
    const double y = 0x1p50;
    const ScaledDouble power = zuv::pow_past_range(near_one, y);
    EXPECT_NEAR(std::log(power.mantissa()) + power.exponent() * std::log(2.0), y * std::log1p(0x1p-40), 1e-9);
}

TEST(PowPastRange, SignsZerosAndNaN) {
    const ScaledDouble huge_negative = ScaledDouble::ldexp(-1.0, 1100);
    EXPECT_EQ((zuv::pow_past_range(huge_negative, 3.0) / ScaledDouble::ldexp(1.0, 3300)).value(), -1.0);
    EXPECT_EQ((zuv::pow_past_range(huge_negative, 2.0) / ScaledDouble::ldexp(1.0, 2200)).value(), 1.0);
    EXPECT_TRUE(std::isnan(zuv::pow_past_range(huge_negative, 0.5).value()));
    EXPECT_EQ(zuv::pow_past_range(0.0, 0.5).value(), 0.0);
    EXPECT_EQ(zuv::pow_past_range(ScaledDouble::ldexp(1.0, 5000), 0.0).value(), 1.0);
    EXPECT_TRUE(std::isnan(zuv::pow_past_range(std::numeric_limits<double>::quiet_NaN(), 2.0).value()));
    // Far beyond any factor of the range: 0 or inf at once.
    EXPECT_EQ(zuv::pow_past_range(ScaledDouble::ldexp(1.0, 5000), 1e6).value(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(zuv::pow_past_range(ScaledDouble::ldexp(1.0, 5000), -1e6).value(), 0.0);
}

}  // namespace
