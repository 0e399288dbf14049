#include "core/particle/golden_nls_closure.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace zuv {

namespace {

constexpr double kCoreRadius = 1.40897017e-15;           // m
constexpr double kSpeedOfLightSquared = 8.987551787368176e16;
constexpr double kMinusTwoSpeedOfLightSquared = -1.7975103574736352e+17;

// Per regime: active density (kg/m^3), loop coefficient k = rho Gamma^2 / 2
// (J/m) with Gamma = 2 pi r_c 1093845.63, and the solver coefficient K = 2k.
struct RegimeConstants {
    double density;
    double loop_coefficient;
    double solver_coefficient;
};
constexpr RegimeConstants kEffectiveFluid{7e-07, 3.282036814814236e-23, 6.564073629628472e-23};
constexpr RegimeConstants kCoreDominated{3.8934358266918687e18, 182.54856741884876, 365.0971348376975};

constexpr const char* kUnknownRegime = "Unknown density regime selected.";
constexpr const char* kSolverWarning =
    "Warning: Inferring fundamental mass geometric ratio outside of CORE_DOMINATED regime.\n";
constexpr const char* kResidualWarning =
    "Warning: geometric ratio residual evaluated outside CORE_DOMINATED regime.\n";
constexpr const char* kNewtonFailure = "Newton-Raphson failed to converge for geometric ratio.";

const RegimeConstants& constants_of(GoldenNLSClosure::DensityRegime regime) {
    switch (regime) {
        case GoldenNLSClosure::EFFECTIVE_FLUID:
            return kEffectiveFluid;
        case GoldenNLSClosure::CORE_DOMINATED:
            return kCoreDominated;
    }
    throw std::runtime_error(kUnknownRegime);
}

// F(x) = (ln(8x) - PHI) x + m / ((K / (-2 c^2)) r_c), unchecked.
double residual(double x, double target_mass, double solver_coefficient) {
    return (std::log(8.0 * x) - GoldenNLSClosure::PHI) * x +
           target_mass / ((solver_coefficient / kMinusTwoSpeedOfLightSquared) * kCoreRadius);
}

// F'(x) = ln(8x) + 1 - PHI.
double residual_slope(double x) { return std::log(8.0 * x) + 1.0 - GoldenNLSClosure::PHI; }

// A solver step costs a logarithm and a division or two: about 20 of the
// cheap terms an InterruptGate budget counts.
constexpr std::uint64_t kStepWork = 20;

}  // namespace

double GoldenNLSClosure::get_active_density() const { return constants_of(regime_).density; }

double GoldenNLSClosure::calculate_loop_energy(double R) const {
    const double k = constants_of(regime_).loop_coefficient;
    return (std::log(8.0 * R / kCoreRadius) - PHI) * (k * R);
}

double GoldenNLSClosure::calculate_loop_mass(double R) const {
    return calculate_loop_energy(R) / kSpeedOfLightSquared;
}

double GoldenNLSClosure::calculate_screened_mass(double bare_mass, std::int32_t double_k) const {
    // Negated in double: -double_k in int overflows for the most negative k.
    return std::pow(PHI, -static_cast<double>(double_k)) * bare_mass;
}

double GoldenNLSClosure::solver_coefficient(const char* warning) const {
    if (regime_ == CORE_DOMINATED) {
        return kCoreDominated.solver_coefficient;
    }
    std::cerr << warning;
    return constants_of(regime_).solver_coefficient;
}

double GoldenNLSClosure::geometric_ratio_residual(double x, double target_mass) const {
    if (x <= 0.0) {
        throw std::domain_error("geometric_ratio_residual: x must be > 0.");
    }
    return residual(x, target_mass, solver_coefficient(kResidualWarning));
}

double GoldenNLSClosure::infer_geometric_ratio(double target_mass, double tolerance, std::int32_t max_iter,
                                               const InterruptPoll& poll) const {
    const double coefficient = solver_coefficient(kSolverWarning);
    // A non-finite target has no root, and a NaN or infinite tolerance none
    // that a step could meet or miss: refused rather than run out.
    if (!std::isfinite(target_mass) || !std::isfinite(tolerance)) {
        throw std::invalid_argument("infer_geometric_ratio: target_mass and tolerance must be finite.");
    }
    InterruptGate gate(poll);
    // No check keeps x positive: a step to x <= 0 makes the logarithm NaN and
    // the loop runs out.
    double x = 1.0;
    for (std::int32_t iteration = 0; iteration < max_iter; ++iteration) {
        const double step = residual(x, target_mass, coefficient) / residual_slope(x);
        x = x - step;
        if (std::abs(step) < tolerance) {
            return x;
        }
        gate.spend(kStepWork);
    }
    throw std::runtime_error(kNewtonFailure);
}

double GoldenNLSClosure::infer_geometric_ratio_safe(double target_mass, double x0, double x_min, double x_max,
                                                    double x_tol, double f_tol, std::int32_t max_iter,
                                                    const InterruptPoll& poll) const {
    if (!(0.0 < x_min && x_min < x_max)) {
        throw std::invalid_argument("infer_geometric_ratio_safe: require 0 < x_min < x_max.");
    }
    // A non-finite target has no root; a NaN start, x_tol or f_tol would be
    // passed over by the comparisons and still give a root.
    if (!std::isfinite(target_mass) || !std::isfinite(x0) || !std::isfinite(x_tol) || !std::isfinite(f_tol)) {
        throw std::invalid_argument("infer_geometric_ratio_safe: target_mass, x0, x_tol and f_tol must be finite.");
    }
    InterruptGate gate(poll);
    auto F = [&](double x) { return geometric_ratio_residual(x, target_mass); };

    // Newton phase: leaves for the bracket as soon as a step is unusable.
    double x = std::clamp(x0, x_min, x_max);
    for (std::int32_t iteration = 0; iteration < max_iter; ++iteration) {
        const double r = F(x);
        if (std::abs(r) < f_tol) {
            return x;
        }
        const double d = residual_slope(x);
        if (!std::isfinite(d) || std::abs(d) < 1e-14) {
            break;
        }
        const double step = r / d;
        x = x - step;
        if (!std::isfinite(x) || x <= x_min || x >= x_max) {
            break;
        }
        if (std::abs(step) < x_tol && std::abs(F(x)) < f_tol) {
            return x;
        }
        gate.spend(kStepWork);
    }

    double lo = x_min;
    double hi = x_max;
    double f_lo = F(lo);
    double f_hi = F(hi);
    if (!std::isfinite(f_lo) || !std::isfinite(f_hi)) {
        throw std::runtime_error("infer_geometric_ratio_safe: non-finite residual at bracket endpoints.");
    }
    if (f_lo * f_hi > 0.0) {
        bool bracketed = false;
        for (int widening = 0; widening < 12 && !bracketed; ++widening) {
            lo = std::max(lo / 2.0, 1e-12);
            hi = 2.0 * hi;
            f_lo = F(lo);
            f_hi = F(hi);
            bracketed = std::isfinite(f_lo) && std::isfinite(f_hi) && f_lo * f_hi <= 0.0;
        }
        if (!bracketed) {
            throw std::runtime_error("infer_geometric_ratio_safe: could not bracket root for bisection fallback.");
        }
    }

    // 64-bit budget: 4 max_iter overflows int for max_iter above 2^29.
    const std::int64_t bisection_steps = 4 * static_cast<std::int64_t>(max_iter);
    for (std::int64_t step = 0; step < bisection_steps; ++step) {
        const double mid = (lo + hi) / 2.0;
        const double r = F(mid);
        if (!std::isfinite(r)) {
            throw std::runtime_error("infer_geometric_ratio_safe: non-finite residual during bisection.");
        }
        if (std::abs(r) < f_tol || (hi - lo) / 2.0 < x_tol) {
            return mid;
        }
        if (f_lo * r <= 0.0) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = r;
        }
        gate.spend(kStepWork);
    }
    throw std::runtime_error("infer_geometric_ratio_safe: failed to converge.");
}

double GoldenNLSClosure::infer_effective_base(double ratio, double exponent_n) {
    if (ratio <= 0.0) {
        throw std::domain_error("infer_effective_base: ratio must be > 0.");
    }
    if (exponent_n <= 0.0) {
        throw std::invalid_argument("infer_effective_base: exponent_n must be positive.");
    }
    return std::pow(ratio, 1.0 / exponent_n);
}

double GoldenNLSClosure::predicted_ratio_from_base(double base, std::int32_t exponent_n) {
    if (base <= 0.0) {
        throw std::domain_error("predicted_ratio_from_base: base must be > 0.");
    }
    return std::pow(base, exponent_n);
}

double GoldenNLSClosure::relative_error(double predicted, double observed) {
    if (observed == 0.0) {
        throw std::domain_error("relative_error: observed must be nonzero.");
    }
    return std::abs((predicted - observed) / observed);
}

}  // namespace zuv
