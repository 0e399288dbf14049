// The row-blocked filament mass sum against the plain double loop, bit for bit,
// and the interrupt poll's effect (none on the result; a throw stops the sum).
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/particle/zuv_integrator.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;

using zuv::testing_support::at_every_level;
using zuv::testing_support::same_bits;

struct Masses {
    double core;
    double fluid;
};

double plain_norm(const Vec3& d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

// |d| past the range of the squares: d scaled exactly by the power of two of
// its largest component, the plain root, scaled back. Non-finite and zero
// vectors as the plain root.
double norm_of_scaled(const Vec3& d) {
    const double largest = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]) || largest == 0.0) {
        return plain_norm(d);
    }
    const int e = std::ilogb(largest);
    return std::ldexp(plain_norm({std::ldexp(d[0], -e), std::ldexp(d[1], -e), std::ldexp(d[2], -e)}), e);
}

// The definition, written out as the plain loop: k outer, j inner, each inner
// sum completed before it is added. The length is the plain sum where it lies
// within 2^-400 ... DBL_MAX, else the sum of the edges past the range of
// their squares. A loop of length L >= 2^481 has its pair sum taken with the
// points, segments and r_c^2 scaled by 2^-e, 2^-e and 2^-2e, e = 2 floor(log2
// L) - 960 (at most 461), and the fluid mass scaled back by 2^e; `scaled`
// false keeps the plain sum at every length.
Masses reference_mass(const Polyline& given, double chi_spin, bool scaled = true) {
    Polyline p = given;
    const std::size_t n = p.size();
    std::vector<Vec3> d(n);
    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % n];
        d[i] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        length += plain_norm(d[i]);
    }
    if (!(length >= 0x1p-400 && length <= std::numeric_limits<double>::max())) {
        length = 0.0;
        for (const Vec3& edge : d) {
            length += norm_of_scaled(edge);
        }
    }
    int unit = 0;
    if (scaled && length >= 0x1p481 && length <= std::numeric_limits<double>::max()) {
        unit = std::min(2 * std::ilogb(length) - 960, 461);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            p[i][c] = std::ldexp(p[i][c], -unit);
            d[i][c] = std::ldexp(d[i][c], -unit);
        }
    }
    const double eps = std::ldexp(1.985196939949829e-30, -2 * unit);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        double inner = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double dot = d[k][0] * d[j][0] + d[k][1] * d[j][1] + d[k][2] * d[j][2];
            const double rx = p[k][0] - p[j][0];
            const double ry = p[k][1] - p[j][1];
            const double rz = p[k][2] - p[j][2];
            inner += dot / std::sqrt(rx * rx + ry * ry + rz * rz + eps);
        }
        sum += inner;
    }
    const long double mu = 2.428211382846244304e-11L;
    return {static_cast<double>(static_cast<long double>(length) * mu),
            std::ldexp((chi_spin * chi_spin * 2.6117619251066605e-24) * sum / 8.987551787368176e16, unit)};
}

Masses fast_mass(const Polyline& p, double chi_spin, const zuv::InterruptPoll& poll = {}) {
    Masses m{-1.0, -1.0};
    zuv::compute_zuv_mass(p, chi_spin, m.core, m.fluid, poll);
    return m;
}

void expect_same(const Masses& fast, const Masses& plain) {
    EXPECT_TRUE(same_bits(fast.core, plain.core)) << fast.core << " vs " << plain.core;
    EXPECT_TRUE(same_bits(fast.fluid, plain.fluid)) << fast.fluid << " vs " << plain.fluid;
}

// A wobbly ring of radius ~1e-13 m: the scale of the model's filaments, where
// the regularisation matters for neighbouring points.
Polyline wobbly_ring(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> u(-0.05, 0.05);
    Polyline p(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        p[i] = {1e-13 * (1.0 + u(rng)) * std::cos(s), 1e-13 * (1.0 + u(rng)) * std::sin(s), 1e-14 * u(rng)};
    }
    return p;
}

// Every remainder of the 8-, 16- and 32-row blocks, and a few full blocks.
class ZuvMassMatchesPlainLoop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZuvMassMatchesPlainLoop, OnWobblyRings) {
    std::mt19937_64 rng(GetParam() + 11);
    const Polyline p = wobbly_ring(rng, GetParam());
    const Masses plain = reference_mass(p, 2.0), plain_negative = reference_mass(p, -0.5);
    at_every_level([&] {
        expect_same(fast_mass(p, 2.0), plain);
        expect_same(fast_mass(p, -0.5), plain_negative);
    });
}

TEST_P(ZuvMassMatchesPlainLoop, OnRandomUnitScalePoints) {
    std::mt19937_64 rng(GetParam() + 101);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Polyline p(GetParam());
    for (Vec3& v : p) {
        v = {u(rng), u(rng), u(rng)};
    }
    const Masses plain = reference_mass(p, 1.0);
    at_every_level([&] { expect_same(fast_mass(p, 1.0), plain); });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZuvMassMatchesPlainLoop,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 64, 101));

TEST(ZuvMassSpecialValues, NonFiniteAndSignedZeroCoordinatesAsThePlainLoop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Polyline> cases = {
        {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {nan, 0.0, 0.0}},
        {{0.0, 0.0, 0.0}, {inf, 0.0, 0.0}, {0.0, 1.0, 0.0}},
        {{-0.0, -0.0, -0.0}, {-0.0, -0.0, -0.0}},
        {{0.0, 0.0, 0.0}, {1e-300, 0.0, 0.0}, {0.0, 1e-300, 0.0}},
        {{1e300, 0.0, 0.0}, {-1e300, 0.0, 0.0}, {0.0, 1e300, 0.0}},
        {{0.0, 0.0, 0.0}, {1e-170, 0.0, 0.0}, {0.0, 3e-171, 1e-170}},
        {{0.0, 0.0, 0.0}, {1e160, 0.0, 0.0}, {0.0, 3e159, 1e160}},
    };
    for (const Polyline& p : cases) {
        for (double chi : {1.0, 0.0, inf, nan}) {
            const Masses plain = reference_mass(p, chi);
            at_every_level([&] { expect_same(fast_mass(p, chi), plain); });
        }
    }
}

// From a length of 2^481 the pair sum is taken in a smaller unit. Up to about
// 2^486 the plain sum still holds (its bound L^2 / r_c is a double): there the
// scaled sum gives its bits, at every level, so the change of unit is exact.
// Beyond, the plain sum overflows while the scaled one follows the loop.
TEST(ZuvMassPastTheRange, TheScaledPairSumIsThePlainOnesBitsWhereThatHolds) {
    std::mt19937_64 rng(29);
    // Rings of radius 1e-13, length about 2^-40.5: 2^481.5 ... 2^485.5 scaled.
    for (const int k : {522, 524, 526}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        Polyline p = wobbly_ring(rng, 37);
        for (Vec3& v : p) {
            v = {std::ldexp(v[0], k), std::ldexp(v[1], k), std::ldexp(v[2], k)};
        }
        const Masses plain = reference_mass(p, 2.0, false);
        ASSERT_TRUE(std::isfinite(plain.fluid));
        at_every_level([&] { expect_same(fast_mass(p, 2.0), plain); });
    }
    Polyline far = wobbly_ring(rng, 37);
    for (Vec3& v : far) {
        v = {std::ldexp(v[0], 560), std::ldexp(v[1], 560), std::ldexp(v[2], 560)};
    }
    EXPECT_TRUE(std::isnan(reference_mass(far, 2.0, false).fluid));
    const Masses scaled = reference_mass(far, 2.0);
    EXPECT_TRUE(std::isfinite(scaled.fluid));
    at_every_level([&] { expect_same(fast_mass(far, 2.0), scaled); });
}

TEST(ZuvMassInterrupt, PollingLeavesTheBitsAndAThrowStopsTheSum) {
    std::mt19937_64 rng(7);
    const Polyline p = wobbly_ring(rng, 4000);  // 1.6e7 pair terms: the gate polls at least once
    int polls = 0;
    expect_same(fast_mass(p, 2.0, [&] { ++polls; }), reference_mass(p, 2.0));
    EXPECT_GE(polls, 1);

    double core = -1.0, fluid = -1.0;
    EXPECT_THROW(zuv::compute_zuv_mass(p, 2.0, core, fluid, [] { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(core, -1.0);  // outputs are written only after the sum completes
    EXPECT_EQ(fluid, -1.0);
}

}  // namespace
