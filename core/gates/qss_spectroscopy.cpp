#include "core/gates/qss_spectroscopy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/common/exact_sum.hpp"

namespace zuv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Keeps the norm finite at an eigenvalue: 1 / 1e-30.
constexpr double kMinResolventDistance = 1e-30;

// λ² − tr λ + det of a 2x2 matrix, with disc = tr² − 4 det.
struct CharacteristicPolynomial {
    double tr = 0.0;
    double det = 0.0;
    double disc = 0.0;
};

// The plain coefficients: det = a d − b c, tr = a + d, disc = tr² + (−4) det.
CharacteristicPolynomial plain_polynomial(double a, double b, double c, double d) {
    CharacteristicPolynomial polynomial;
    polynomial.det = a * d - b * c;
    polynomial.tr = a + d;
    polynomial.disc = polynomial.tr * polynomial.tr + (-4.0) * polynomial.det;
    return polynomial;
}

// The plain coefficients of a matrix at unit size hold where no product of
// nonzero entries underflowed (it may be all of det), and where neither disc
// nor det is below 2^-10 of the size of its terms: an error of a few ulps of
// the terms then moves an eigenvalue by under 1e-13 of its size (disc enters
// through a square root, det only into the root far below the other).
bool plain_polynomial_is_sound(const CharacteristicPolynomial& polynomial, double a, double b, double c, double d) {
    const auto product_in_range = [](double x, double y) { return x == 0.0 || y == 0.0 || std::isnormal(x * y); };
    if (!product_in_range(a, d) || !product_in_range(b, c)) {
        return false;
    }
    const double det_terms = std::fabs(a * d) + std::fabs(b * c);
    const double disc_terms = polynomial.tr * polynomial.tr + 4.0 * det_terms;
    return std::fabs(polynomial.disc) * 1024.0 >= disc_terms && std::fabs(polynomial.det) * 1024.0 >= det_terms;
}

// disc formed as (a − d)² + 4 b c and det as a d − b c, each exactly before
// one rounding: close eigenvalues no longer cancel in tr² − 4 det (diag(1,
// 1 + 2^-40) gave its mean twice, [1, −1e-8, 1e-8, 1] a real double root for
// 1 ± 1e-8 i, [1, 1e-8, 1e-8, 1] the roots 1 ± 1.0537e-8).
CharacteristicPolynomial accurate_polynomial(double a, double b, double c, double d) {
    CharacteristicPolynomial polynomial;
    ExactSum det;
    det.add_product(a, d);
    det.add_product(b, c, -1.0);
    polynomial.det = det.value();
    polynomial.tr = a + d;
    // (a − d)² with a − d = difference + error exactly.
    double difference = 0.0;
    double error = 0.0;
    two_sum(a, -d, difference, error);
    ExactSum disc;
    disc.add_product(difference, difference);
    disc.add_product(difference, error, 2.0);
    disc.add(error * error);
    disc.add_product(b, c, 4.0);
    polynomial.disc = disc.value();
    return polynomial;
}

// The roots of λ² − tr λ + det: real for disc ≥ 0, else a conjugate pair with
// the positive imaginary part first (a NaN disc lands there too).
std::pair<std::complex<double>, std::complex<double>> roots(const CharacteristicPolynomial& polynomial) {
    const double tr = polynomial.tr;
    const double det = polynomial.det;
    const double disc = polynomial.disc;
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
        return {{plus, 0.0}, {minus, 0.0}};
    }
    const double half_root = std::sqrt(-disc) / 2.0;
    return {{tr / 2.0, half_root}, {tr / 2.0, -half_root}};
}

std::complex<double> scaled_back(std::complex<double> lambda, int exponent) {
    return {std::ldexp(lambda.real(), exponent), std::ldexp(lambda.imag(), exponent)};
}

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
    // The matrix is brought to unit size by 2^-exponent (exact) and its roots
    // scaled back: squares of entries beyond 1e154 overflowed (diag(1e154,
    // 1e154) gave 1e154 ± NaN i, diag(1e155, 1) ±inf) and those below 1e-154
    // underflowed. Inside the range the plain arithmetic gives the same bits at
    // either size, and every decision below is the same at every scale.
    // Non-finite entries keep the plain arithmetic and its NaN (a NaN disc
    // gives complex NaN eigenvalues).
    const double largest = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
    const bool balanced = std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && largest > 0.0;
    const int exponent = balanced ? std::ilogb(largest) + 1 : 0;
    const double as = std::ldexp(a, -exponent);
    const double bs = std::ldexp(b, -exponent);
    const double cs = std::ldexp(c, -exponent);
    const double ds = std::ldexp(d, -exponent);
    CharacteristicPolynomial polynomial = plain_polynomial(as, bs, cs, ds);
    if (balanced && !plain_polynomial_is_sound(polynomial, as, bs, cs, ds)) {
        polynomial = accurate_polynomial(as, bs, cs, ds);
    }
    const auto [lambda1, lambda2] = roots(polynomial);
    result.eigenvalues = {scaled_back(lambda1, exponent), scaled_back(lambda2, exponent)};

    // The residual is of degree two in the entries, the ratio of degree zero;
    // both are taken in the polynomial's own units.
    const auto characteristic_residual = [&polynomial](std::complex<double> lambda) {
        return std::abs(lambda * lambda - polynomial.tr * lambda + polynomial.det);
    };
    result.eigen_residual =
        std::ldexp(std::max(characteristic_residual(lambda1), characteristic_residual(lambda2)), 2 * exponent);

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
    // A NaN diagonal entry leaves every distance to the spectrum NaN, which the
    // cap would turn into the norm 1e30: unusable like a NaN bound.
    const bool usable = imag_min <= imag_max && real_min <= real_max && n_real > 0 && n_imag > 0 &&
                        !std::isnan(a00) && !std::isnan(a11);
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
