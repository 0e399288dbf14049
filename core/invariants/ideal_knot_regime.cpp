#include "core/invariants/ideal_knot_regime.hpp"

#include <cmath>
#include <limits>

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The guards are written so that a NaN argument fails them.
double IdealKnotRegimeAPI::epsilon_kappa(double a_core, double kappa_max) {
    return (a_core > 0.0 && kappa_max >= 0.0) ? a_core * kappa_max : kNaN;
}

double IdealKnotRegimeAPI::epsilon_sep(double a_core, double d_sep) {
    return (a_core > 0.0 && d_sep > 0.0) ? a_core / d_sep : kNaN;
}

KnotRegime IdealKnotRegimeAPI::classify_regime(double eps_kappa, double eps_sep, double order_one) {
    if (!std::isfinite(eps_kappa) || !std::isfinite(eps_sep)) {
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
    return gamma * gamma * (writhe + twist);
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
