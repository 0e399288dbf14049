// The shared-prefix detuning search against a plain enumeration that sums
// every vector from scratch in index order, bit for bit, and its polling.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/gates/kam_diagnostics.hpp"

namespace {

// Every k in {-2..2}^n, component 0 slowest, zero vector skipped; strictly
// smaller replaces.
double plain_minimum_detuning(const std::vector<double>& omega) {
    const std::size_t n = omega.size();
    std::vector<int> k(n, -2);
    double best = std::numeric_limits<double>::infinity();
    while (true) {
        bool zero = true;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += static_cast<double>(k[j]) * omega[j];
            zero = zero && k[j] == 0;
        }
        if (!zero && std::fabs(sum) < best) {
            best = std::fabs(sum);
        }
        std::size_t j = n;
        while (j > 0 && k[j - 1] == 2) {
            k[j - 1] = -2;
            --j;
        }
        if (j == 0) {
            return best;
        }
        ++k[j - 1];
    }
}

std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(KamDetuning, MatchesPlainEnumerationBitForBit) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> magnitude(-3.0, 3.0);
    std::uniform_real_distribution<double> exponent(-20.0, 20.0);
    for (std::size_t n = 1; n <= 7; ++n) {
        for (int trial = 0; trial < 12; ++trial) {
            std::vector<double> omega(n);
            for (double& w : omega) {
                w = magnitude(rng) * std::pow(2.0, trial % 3 == 0 ? exponent(rng) : 0.0);
            }
            EXPECT_EQ(bits(zuv::detail::kam_minimum_detuning(omega)), bits(plain_minimum_detuning(omega)))
                << "n = " << n << ", trial " << trial;
        }
    }
}

TEST(KamDetuning, EdgeVectors) {
    const double big = 1e308;
    const std::vector<std::vector<double>> cases = {
        {0.0},                          // every vector resonant
        {-0.0, 1.0},                    // signed zero terms
        {big, -big},                    // overflowing sums of opposite sign give NaN, never a minimum
        {big, 0.75 * big},              // some sums overflow to infinity, some to NaN
        {1.0, 1.0 + 0x1p-52, 3.0},      // near-cancellation in the last place
        {0.1, 0.2, 0.30000000000000004, -0.6},
        {5e-324, -5e-324},              // subnormal terms
    };
    for (const auto& omega : cases) {
        EXPECT_EQ(bits(zuv::detail::kam_minimum_detuning(omega)), bits(plain_minimum_detuning(omega)))
            << "first frequency " << omega[0];
    }
    EXPECT_EQ(zuv::detail::kam_minimum_detuning(std::vector<double>{}), std::numeric_limits<double>::infinity());
}

TEST(KamDetuning, PollingKeepsTheResultAndCanStopTheSearch) {
    const std::vector<double> omega = {1.0, 1.618033988749895, 2.718281828459045, 3.141592653589793, 0.5772156649,
                                       1.4142135623730951, 1.7320508075688772, 2.23606797749979, 0.6931471805599453,
                                       1.2020569031595942, 0.9159655941772190};  // 5^11 vectors: a few polls
    int polls = 0;
    const double polled = zuv::detail::kam_minimum_detuning(omega, [&polls] { ++polls; });
    EXPECT_GE(polls, 1);
    EXPECT_EQ(bits(polled), bits(zuv::detail::kam_minimum_detuning(omega)));

    const std::vector<double> hessian(omega.size() * omega.size(), 0.0);
    EXPECT_THROW(zuv::KAMDiagnosticsAPI::stage1(zuv::KAMSector::S, omega, hessian, 1e-6,
                                                [] { throw std::runtime_error("interrupted"); }),
                 std::runtime_error);
}

}  // namespace
