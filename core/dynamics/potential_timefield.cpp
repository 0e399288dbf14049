#include "core/dynamics/potential_timefield.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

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

// Whether x is zero or of magnitude in [2^-300, 2^300].
bool moderate(double x) {
    const double magnitude = std::fabs(x);
    return magnitude == 0.0 || (magnitude >= 0x1p-300 && magnitude <= 0x1p300);
}

// Whether the plain pair terms of the potentials stay in the normal range for
// every pair, so that none needs checking: every coordinate and ε moderate
// (ε not zero), and every vorticity vector's largest component moderate.
// Then a difference d of positions is 0 or has a component of at least
// 2^-353 (the spacing of doubles near 2^-300), so |d|² lies in [2^-706,
// 2^604] or is 0, 2 ε² and (|d|² + ε²)^1.5 in [2^-900, 2^907], and a dot
// product d·w below 2^603 with |d||w| at least 2^-653 where neither is zero,
// so its products' underflow, below 2^-1073, lies far under its rounding.
bool plain_pairs_in_range(const std::vector<Vec3>& positions, const std::vector<Vec3>& vorticity, double epsilon) {
    if (epsilon == 0.0 || !moderate(epsilon)) {
        return false;
    }
    for (const Vec3& p : positions) {
        if (!moderate(p[0]) || !moderate(p[1]) || !moderate(p[2])) {
            return false;
        }
    }
    for (const Vec3& w : vorticity) {
        if (!moderate(std::max({std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])}))) {
            return false;
        }
    }
    return true;
}

// −|d|² / (2 ε²), the Gaussian weight's exponent, with the exponents apart:
// points and ε of 1e160 gave inf / inf, of 1e-170 0 / 0, while the quotient,
// of degree zero, was ordinary. Negated before the division, as the plain
// form is, so even the NaN of ε = 0 at coincident points keeps its bits.
double gaussian_exponent(const Vec3& d, double epsilon) {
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
    const auto add_pair = [&](std::size_t i, std::size_t j, double weight) {
        for (std::size_t k = 0; k < 3; ++k) {
            smoothed[i][k] += weight * vorticity[j][k];
            smoothed[j][k] += weight * vorticity[i][k];
        }
    };
    // The plain weights where no pair's square can leave the range (the
    // common case, unchecked); else every weight with the exponents apart,
    // which are the plain bits wherever nothing left the range.
    if (plain_pairs_in_range(positions, vorticity, epsilon)) {
        for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
            const Vec3 d = v_sub(positions[i], positions[j]);
            add_pair(i, j, std::exp(-v_dot(d, d) / two_epsilon_squared));
        });
    } else {
        for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
            add_pair(i, j, std::exp(gaussian_exponent(v_sub(positions[i], positions[j]), epsilon)));
        });
    }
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
    // The plain terms where no pair's square, power or dot product can leave
    // the range (the common case, unchecked); else every term with the
    // exponents apart, which are the plain bits wherever nothing left the
    // range (points 1e110 apart gave a power of inf and no flux).
    if (plain_pairs_in_range(positions, vorticity, epsilon)) {
        for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
            const Vec3 d_ij = v_sub(positions[i], positions[j]);
            const Vec3 d_ji = v_sub(positions[j], positions[i]);
            // The library's correctly rounded x^1.5, so the bits do not depend
            // on the C library's pow.
            const double denominator = detail::three_halves_power(v_dot(d_ij, d_ij) + epsilon_squared);
            flux[i] += v_dot(d_ij, vorticity[j]) / denominator;
            flux[j] += v_dot(d_ji, vorticity[i]) / denominator;
        });
    } else {
        for_each_unordered_pair(n, poll, [&](std::size_t i, std::size_t j) {
            const Vec3 d_ij = v_sub(positions[i], positions[j]);
            const Vec3 d_ji = v_sub(positions[j], positions[i]);
            const ScaledDouble denominator = softened_cube(d_ij, epsilon);
            flux[i] += (scaled_dot(d_ij, vorticity[j]) / denominator).value();
            flux[j] += (scaled_dot(d_ji, vorticity[i]) / denominator).value();
        });
    }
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
