#include "core/gates/qss_spectroscopy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zuv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Keeps the norm finite at an eigenvalue: 1 / 1e-30.
constexpr double kMinResolventDistance = 1e-30;

// Grid coordinate `index` of `count` points spanning [low, high]; a single
// point sits at `low`.
double grid_coordinate(double low, double high, std::int32_t index, std::int32_t count) {
    if (count == 1) {
        return low;
    }
    return low + static_cast<double>(index) * (high - low) / static_cast<double>(count - 1);
}

}  // namespace

QSSSpectrumResult QSSSpectroscopyAPI::eigen_2x2(const std::vector<double>& matrix_row_major) {
    QSSSpectrumResult result;
    if (matrix_row_major.size() != 4) {
        result.eigen_residual = kNaN;
        result.eigenvalue_magnitude_ratio = kNaN;
        result.conditioning = kNaN;
        result.epistemic_status = kOpenResearchGateLabel;
        return result;
    }
    const double a = matrix_row_major[0];
    const double b = matrix_row_major[1];
    const double c = matrix_row_major[2];
    const double d = matrix_row_major[3];
    const double det = a * d - b * c;
    const double tr = a + d;
    const double disc = tr * tr + (-4.0) * det;

    std::complex<double> lambda1;
    std::complex<double> lambda2;
    if (disc >= 0.0) {
        const double root = std::sqrt(disc);
        double plus = (tr + root) / 2.0;
        double minus = (tr - root) / 2.0;
        // The root whose terms share the sign of tr is accurate. The other is
        // a difference that cancels as it gets small beside the first (for
        // tr > 0, tr - root keeps no digit of a root far below tr); below half
        // the larger root it is taken from the product of the roots, det,
        // instead. Above that the difference is accurate and stays, which also
        // keeps the roots in order near a double root, where det divided by
        // one root can round past the other. (An infinite larger root comes
        // only with an infinite root of disc, and so with an infinite other.)
        // A zero det makes the other root exactly zero, and the difference
        // gives it as +0; the quotient would carry the sign of det's zero and
        // of the divisor (0 / -1 is -0), so a zero root is +0 here as well.
        const auto other_root = [det](double first_root) { return det == 0.0 ? 0.0 : det / first_root; };
        if (tr > 0.0 && 2.0 * std::fabs(minus) < plus) {
            minus = other_root(plus);
        } else if (tr < 0.0 && 2.0 * std::fabs(plus) < -minus) {
            plus = other_root(minus);
        }
        lambda1 = {plus, 0.0};
        lambda2 = {minus, 0.0};
    } else {  // a NaN discriminant lands here too
        const double half_root = std::sqrt(-disc) / 2.0;
        lambda1 = {tr / 2.0, half_root};
        lambda2 = {tr / 2.0, -half_root};
    }
    result.eigenvalues = {lambda1, lambda2};

    const auto characteristic_residual = [tr, det](std::complex<double> lambda) {
        return std::abs(lambda * lambda - tr * lambda + det);
    };
    result.eigen_residual = std::max(characteristic_residual(lambda1), characteristic_residual(lambda2));

    const double m1 = std::abs(lambda1);
    const double m2 = std::abs(lambda2);
    const double ratio = std::min(m1, m2) > 0.0 ? std::max(m1, m2) / std::min(m1, m2) : kInfinity;
    result.eigenvalue_magnitude_ratio = ratio;
    result.conditioning = ratio;
    return result;
}

QSSPseudospectrumResult QSSSpectroscopyAPI::pseudospectrum_diag_2x2(double a00, double a11, double real_min,
                                                                    double real_max, std::int32_t n_real,
                                                                    double imag_min, double imag_max,
                                                                    std::int32_t n_imag, const InterruptPoll& poll) {
    QSSPseudospectrumResult result;
    const bool usable = imag_min <= imag_max && real_min <= real_max && n_real > 0 && n_imag > 0;
    if (!usable) {
        result.max_resolvent_norm = kNaN;
        result.epistemic_status = kOpenResearchGateLabel;
        return result;
    }
    // 64-bit: the product of two int32 counts overflows 32 bits.
    const std::int64_t sample_count = std::int64_t{n_real} * std::int64_t{n_imag};
    if (sample_count > kMaxPseudospectrumSamples) {
        throw std::invalid_argument("pseudospectrum_diag_2x2: n_real*n_imag must be at most 16777216");
    }
    result.samples.reserve(static_cast<std::size_t>(sample_count));

    InterruptGate gate(poll);
    for (std::int32_t i = 0; i < n_real; ++i) {
        const double x = grid_coordinate(real_min, real_max, i, n_real);
        for (std::int32_t j = 0; j < n_imag; ++j) {
            const double y = grid_coordinate(imag_min, imag_max, j, n_imag);
            // The resolvent of a normal matrix has norm 1 / distance to the spectrum.
            const double dist = std::min(std::hypot(x - a00, y), std::hypot(x - a11, y));
            const double norm = 1.0 / std::max(kMinResolventDistance, dist);
            result.samples.push_back({x, y, norm});
            if (norm > result.max_resolvent_norm) {
                result.max_resolvent_norm = norm;
            }
        }
        gate.spend(static_cast<std::uint64_t>(n_imag) * 64);
    }
    return result;
}

}  // namespace zuv
