// The potentials share each pair's weight between both targets; these tests
// hold them to the plain double loop over ordered pairs, kept here as the
// reference, bit for bit.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/biot_savart.hpp"
#include "core/dynamics/potential_timefield.hpp"

namespace {

using zuv::TimeField;
using zuv::Vec3;

// Reference for the Gaussian potential: for each point i it sums the vorticity of every other
// point j, weighted by exp(-|p_i - p_j|^2 / (2 epsilon^2)), then takes minus half the squared norm
// of that sum. The j loop runs in index order, so this fixes the summation order the library must
// reproduce bit for bit. With epsilon 0, distinct points give exp(-inf) = 0, but coincident points
// give 0/0 and so a NaN weight.
std::vector<double> plain_gaussian(const std::vector<Vec3>& p, const std::vector<Vec3>& w, double epsilon) {
    std::vector<double> out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        Vec3 s{0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < p.size(); ++j) {
            if (j == i) {
                continue;
            }
            const Vec3 d = zuv::v_sub(p[i], p[j]);
            const double weight = std::exp(-zuv::v_dot(d, d) / (2.0 * (epsilon * epsilon)));
            for (std::size_t k = 0; k < 3; ++k) {
                s[k] += weight * w[j][k];
            }
        }
        // With no other point (n = 1), s stays zero and the result is -0.5 * 0 = -0.0, whose sign
        // bit same_bits compares.
        out[i] = -0.5 * zuv::v_dot(s, s);
    }
    return out;
}

// Reference for the direct form: for each i it sums dot(d, w[j]) / (|d|^2 + epsilon^2)^(3/2) over
// every j other than i. It uses the library's own three_halves_power, so both sides share that
// rounding.
std::vector<double> plain_direct(const std::vector<Vec3>& p, const std::vector<Vec3>& w, double epsilon) {
    std::vector<double> out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        double t = 0.0;
        for (std::size_t j = 0; j < p.size(); ++j) {
            if (j == i) {
                continue;
            }
            const Vec3 d = zuv::v_sub(p[i], p[j]);
            t += zuv::v_dot(d, w[j]) / zuv::detail::three_halves_power(zuv::v_dot(d, d) + epsilon * epsilon);
        }
        // The constant scales the finished sum once, not each term, and the library must do the
        // same to match the bits.
        out[i] = -0.07957747154594767 * t;
    }
    return out;
}

// Deterministic per seed: n vectors of three normal draws with standard deviation scale, taken in
// x, y, z order.
std::vector<Vec3> random_vectors(std::size_t n, unsigned seed, double scale) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, scale);
    std::vector<Vec3> v(n);
    for (Vec3& x : v) {
        x = {normal(engine), normal(engine), normal(engine)};
    }
    return v;
}

// memcmp compares representations, so -0.0 differs from 0.0 and NaNs must have identical bits. The
// empty case returns early so memcmp never receives an empty vector's data pointer.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(TimeFieldPotentials, PairSharingMatchesThePlainLoopBitForBit) {
    // Sizes 0 and 1 have no pairs. Vorticity has two extra entries, so the loops must be bounded
    // by the position count and ignore the tail.
    for (std::size_t n : {0, 1, 2, 3, 8, 57, 300}) {
        const auto positions = random_vectors(n, 11 + n, 1.0);
        const auto vorticity = random_vectors(n + 2, 97 + n, 3.0);
        // An epsilon of 0 divides by zero in the Gaussian exponent, and 7e-7 squares to a very
        // small softening.
        for (double epsilon : {0.0, 7e-7, 0.1, 0.8, 5.0}) {
            EXPECT_TRUE(same_bits(TimeField::compute_gravitational_potential_gradient(positions, vorticity, epsilon),
                                  plain_gaussian(positions, vorticity, epsilon)))
                << "gaussian n=" << n << " epsilon=" << epsilon;
            EXPECT_TRUE(same_bits(TimeField::compute_gravitational_potential_direct(positions, vorticity, epsilon),
                                  plain_direct(positions, vorticity, epsilon)))
                << "direct n=" << n << " epsilon=" << epsilon;
        }
    }
}

TEST(TimeFieldPotentials, CoincidentPointsFollowThePlainLoop) {
    // Repeated positions give d = 0: NaN weights with epsilon 0, infinite
    // terms in the direct form; the shared path must produce the same bits.
    const std::vector<Vec3> positions{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    const std::vector<Vec3> vorticity{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    for (double epsilon : {0.0, 0.5}) {
        const auto gaussian = TimeField::compute_gravitational_potential_gradient(positions, vorticity, epsilon);
        const auto direct = TimeField::compute_gravitational_potential_direct(positions, vorticity, epsilon);
        EXPECT_TRUE(same_bits(gaussian, plain_gaussian(positions, vorticity, epsilon)));
        EXPECT_TRUE(same_bits(direct, plain_direct(positions, vorticity, epsilon)));
    }
}

TEST(TimeFieldPotentials, PollingLeavesResultsUnchangedAndCanStop) {
    // 5000 points make 1.25e7 pair terms, more than one gate budget, so the
    // poll runs at least once.
    const auto positions = random_vectors(5000, 5, 1.0);
    const auto vorticity = random_vectors(5000, 6, 1.0);
    int polls = 0;
    // The counting poll must not change the result; it is compared with the same call made without
    // a poll.
    const zuv::InterruptPoll counting = [&polls] { ++polls; };
    EXPECT_TRUE(same_bits(TimeField::compute_gravitational_potential_gradient(positions, vorticity, 0.1, counting),
                          TimeField::compute_gravitational_potential_gradient(positions, vorticity, 0.1)));
    EXPECT_GT(polls, 0);
    // A poll that throws must propagate out of the direct form, which ends the computation.
    const zuv::InterruptPoll stop = [] { throw std::runtime_error("interrupted"); };
    EXPECT_THROW(TimeField::compute_gravitational_potential_direct(positions, vorticity, 0.1, stop),
                 std::runtime_error);
}

// Vorticity shorter than positions, by one or by all entries, is rejected before any pair is read.
TEST(TimeFieldPotentials, ShortVorticityIsRefused) {
    const std::vector<Vec3> two{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    EXPECT_THROW(TimeField::compute_gravitational_potential_gradient(two, {two[0]}, 1.0), std::invalid_argument);
    EXPECT_THROW(TimeField::compute_gravitational_potential_direct(two, {}, 1.0), std::invalid_argument);
}

}  // namespace
