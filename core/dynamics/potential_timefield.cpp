#include "core/dynamics/potential_timefield.hpp"

#include <cmath>
#include <cstddef>

#include "core/common/constants.hpp"
#include "core/common/light_cone.hpp"
#include "core/common/size_checks.hpp"
#include "core/dynamics/biot_savart.hpp"

namespace zuv {

namespace {

// Visits every unordered pair once, i ascending and then j > i ascending, and
// calls pair(i, j). A pair's shared factor (the weight or the softened
// denominator) depends on |d_ij|², whose bits are the same for (i, j) and
// (j, i) since p_j − p_i is exactly −(p_i − p_j); so it is computed once and
// added to both targets. Each target still receives its terms in increasing
// source order: those from sources j < t arrive at the earlier rows j, in row
// order, before row t adds those from j > t. The sums are therefore the same
// bits as the plain double loop over ordered pairs.
template <class Pair>
void for_each_unordered_pair(std::size_t n, const InterruptPoll& poll, Pair&& pair) {
    InterruptGate gate(poll);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            pair(i, j);
        }
        gate.spend(n - i);
    }
}

std::vector<double> dilation_map(const std::vector<Vec3>& tangents, double C_e, bool clamp) {
    const double reference_squared = C_e * C_e;
    std::vector<double> dilation;
    dilation.reserve(tangents.size());
    for (const Vec3& v : tangents) {
        const double beta_squared = v_dot(v, v) / reference_squared;
        // Near the reference speed, or where a square leaves the range, from
        // the exact C_e² − |v|²; its sign also decides the clamp there.
        double difference = refine_one_minus_squared_ratio(1.0 - beta_squared, v, C_e);
        // At or above the reference speed the factor is held just above zero
        // (a NaN difference fails the test and stays NaN).
        if (clamp && difference <= 0.0) {
            difference = 1.0 - 0.999999;
        }
        dilation.push_back(clamp ? std::sqrt(difference) : difference);
    }
    return dilation;
}

}  // namespace

std::vector<double> TimeField::compute_gravitational_potential_gradient(const std::vector<Vec3>& positions,
                                                                        const std::vector<Vec3>& vorticity,
                                                                        double epsilon, const InterruptPoll& poll) {
    require_partner_length(positions, vorticity, "positions", "vorticity");
    const std::size_t n = positions.size();
    const double two_epsilon_squared = 2.0 * (epsilon * epsilon);
    std::vector<Vec3> smoothed(n, Vec3{0.0, 0.0, 0.0});
    for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
        const Vec3 d = v_sub(positions[i], positions[j]);
        const double weight = std::exp(-v_dot(d, d) / two_epsilon_squared);
        for (std::size_t k = 0; k < 3; ++k) {
            smoothed[i][k] += weight * vorticity[j][k];
            smoothed[j][k] += weight * vorticity[i][k];
        }
    });
    std::vector<double> potential(n);
    for (std::size_t i = 0; i < n; ++i) {
        potential[i] = -0.5 * v_dot(smoothed[i], smoothed[i]);
    }
    return potential;
}

std::vector<double> TimeField::compute_gravitational_potential_direct(const std::vector<Vec3>& positions,
                                                                      const std::vector<Vec3>& vorticity,
                                                                      double epsilon, const InterruptPoll& poll) {
    require_partner_length(positions, vorticity, "positions", "vorticity");
    const std::size_t n = positions.size();
    const double epsilon_squared = epsilon * epsilon;
    std::vector<double> flux(n, 0.0);
    for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
        const Vec3 d_ij = v_sub(positions[i], positions[j]);
        const Vec3 d_ji = v_sub(positions[j], positions[i]);
        // The library's correctly rounded x^1.5, so the bits do not depend on
        // the C library's pow.
        const double denominator = detail::three_halves_power(v_dot(d_ij, d_ij) + epsilon_squared);
        flux[i] += v_dot(d_ij, vorticity[j]) / denominator;
        flux[j] += v_dot(d_ji, vorticity[i]) / denominator;
    });
    std::vector<double> potential(n);
    for (std::size_t i = 0; i < n; ++i) {
        potential[i] = -kInvFourPi * flux[i];
    }
    return potential;
}

std::vector<double> TimeField::compute_time_dilation_map_sqrt(const std::vector<Vec3>& tangents, double C_e) {
    return dilation_map(tangents, C_e, true);
}

std::vector<double> TimeField::compute_time_dilation_map_linear(const std::vector<Vec3>& tangents, double C_e) {
    return dilation_map(tangents, C_e, false);
}

std::vector<double> compute_gravitational_potential(const std::vector<Vec3>& positions,
                                                    const std::vector<Vec3>& vorticity, double epsilon,
                                                    const InterruptPoll& poll) {
    return TimeField::compute_gravitational_potential_gradient(positions, vorticity, epsilon, poll);
}

std::vector<double> compute_time_dilation_map(const std::vector<Vec3>& tangents, double C_e) {
    return TimeField::compute_time_dilation_map_sqrt(tangents, C_e);
}

}  // namespace zuv
