#include "core/dynamics/potential_timefield.hpp"

#include <cmath>
#include <cstddef>

#include "core/common/constants.hpp"
#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"
#include "core/common/scaled_vec3.hpp"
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

// −|d|² / (2 ε²), the Gaussian weight's exponent, with the plain bits where
// both squares are normal doubles (or |d|² is 0); points and ε of 1e160 gave
// inf / inf and of 1e-170 gave 0 / 0, while the quotient, of degree zero,
// was ordinary. Negated before the division, as the plain form is, so even a
// NaN of ε = 0 at coincident points keeps its bits.
double gaussian_exponent(const Vec3& d, double epsilon, double two_epsilon_squared) {
    const double distance_squared = v_dot(d, d);
    if ((std::isnormal(distance_squared) || distance_squared == 0.0) && std::isnormal(two_epsilon_squared)) {
        return -distance_squared / two_epsilon_squared;
    }
    return (-scaled_dot(d, d) / (ScaledDouble(2.0) * (ScaledDouble(epsilon) * epsilon))).value();
}

// (|d|² + ε²)^1.5 with its exponent apart: the correctly rounded power of
// the sum's mantissa, brought to an even exponent, scaled back exactly, so
// three_halves_power's bits wherever the sum and its power are normal.
ScaledDouble softened_cube(const Vec3& d, double epsilon) {
    const ScaledDouble sum = scaled_dot(d, d) + ScaledDouble(epsilon) * epsilon;
    if (!std::isfinite(sum.mantissa()) || !(sum.mantissa() > 0.0)) {
        return detail::three_halves_power(sum.value());
    }
    int e = sum.exponent();
    double m = sum.mantissa();
    if (e % 2 != 0) {
        m *= 2.0;
        e -= 1;
    }
    return ScaledDouble::ldexp(detail::three_halves_power(m), (e / 2) * 3);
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
        const double weight = std::exp(gaussian_exponent(d, epsilon, two_epsilon_squared));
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
        const double toward_i = v_dot(d_ij, vorticity[j]);
        const double toward_j = v_dot(d_ji, vorticity[i]);
        if (std::isnormal(denominator) && std::isnormal(toward_i) && std::isnormal(toward_j)) {
            flux[i] += toward_i / denominator;
            flux[j] += toward_j / denominator;
            return;
        }
        // A square, a dot product or the power left the range (points 1e110
        // apart gave a power of inf and no flux): the same terms with the
        // exponents apart, the plain bits wherever nothing did.
        const ScaledDouble scaled_denominator = softened_cube(d_ij, epsilon);
        flux[i] += (scaled_dot(d_ij, vorticity[j]) / scaled_denominator).value();
        flux[j] += (scaled_dot(d_ji, vorticity[i]) / scaled_denominator).value();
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
