#include "core/invariants/ideal_knot_regime.hpp"

#include <cmath>
#include <limits>

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

}  // namespace

// The guards are written so that a NaN argument fails them.
double IdealKnotRegimeAPI::epsilon_kappa(double a_core, double kappa_max) {
    return (a_core > 0.0 && kappa_max >= 0.0) ? a_core * kappa_max : kNaN;
}

double IdealKnotRegimeAPI::epsilon_sep(double a_core, double d_sep) {
    return (a_core > 0.0 && d_sep > 0.0) ? a_core / d_sep : kNaN;
}

KnotRegime IdealKnotRegimeAPI::classify_regime(double eps_kappa, double eps_sep, double order_one) {
    // An infinite threshold would make every knot compact (-inf) or slender
    // (+inf) whatever its ratios.
    if (!std::isfinite(eps_kappa) || !std::isfinite(eps_sep) || !std::isfinite(order_one)) {
        return KnotRegime::Indeterminate;
    }
    // The threshold itself counts as compact.
    if (eps_kappa >= order_one || eps_sep >= order_one) {
        return KnotRegime::Compact;
    }
    if (eps_kappa < order_one && eps_sep < order_one) {
        return KnotRegime::Slender;
    }
    return KnotRegime::Indeterminate;
}

double IdealKnotRegimeAPI::moffatt_ricca_helicity(double gamma, double writhe, double twist) {
    if (!std::isfinite(gamma) || !std::isfinite(writhe) || !std::isfinite(twist)) {
        return kNaN;
    }
    const double gamma_sq = gamma * gamma;
    double sum = writhe + twist;
    const double plain = gamma_sq * sum;
    const bool exact_zero = gamma == 0.0 || sum == 0.0;
    const bool in_range = std::isfinite(plain) && (gamma == 0.0 || gamma_sq >= kSmallestNormal) &&
                          (plain == 0.0 ? exact_zero : std::fabs(plain) >= kSmallestNormal);
    if (in_range) return plain;
    // gamma^2, the sum or their product left the double range where the
    // helicity need not: the same products on significands, the binary
    // exponents added apart (exact), give the plain result's bits wherever
    // every step of it is a normal number, and the helicity to rounding
    // elsewhere. A sum that overflows is taken from halves.
    int extra = 0;
    if (std::isinf(sum)) {
        sum = writhe / 2.0 + twist / 2.0;
        extra = 1;
    }
    int gamma_exponent = 0;
    int sum_exponent = 0;
    const double gamma_significand = std::frexp(gamma, &gamma_exponent);
    const double sum_significand = std::frexp(sum, &sum_exponent);
    return std::ldexp(gamma_significand * gamma_significand * sum_significand,
                      2 * gamma_exponent + sum_exponent + extra);
}

IdealKnotRegimeResult IdealKnotRegimeAPI::evaluate(double a_core, double kappa_max, double d_sep, double gamma,
                                                   double writhe, double twist, double kkt_residual) {
    IdealKnotRegimeResult result;
    result.epsilon_kappa = epsilon_kappa(a_core, kappa_max);
    result.epsilon_sep = epsilon_sep(a_core, d_sep);
    result.regime = classify_regime(result.epsilon_kappa, result.epsilon_sep, kOrderOne);
    result.helicity_moffatt_ricca = moffatt_ricca_helicity(gamma, writhe, twist);
    result.kkt_residual = kkt_residual;
    result.lia_kam_excluded = result.regime == KnotRegime::Compact;
    result.message =
        result.lia_kam_excluded ? "compact ideal state: LIA/KAM excluded" : "regime diagnostic complete";
    return result;
}

std::string IdealKnotRegimeAPI::regime_name(KnotRegime regime) {
    switch (regime) {
        case KnotRegime::Compact:
            return "compact";
        case KnotRegime::Slender:
            return "slender";
        default:
            return "indeterminate";
    }
}

}  // namespace zuv
