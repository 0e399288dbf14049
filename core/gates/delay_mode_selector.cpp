#include "core/gates/delay_mode_selector.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

// A Newton step costs two transcendental calls; poll every ~1e5 steps.
constexpr std::uint64_t kStepsPerPoll = 100'000;
// Half an ulp, relative: the rounding of one operation.
constexpr double kUnitRoundoff = 0x1p-53;
// Ulps of allowance for the rounding of one evaluation of the residual.
constexpr double kEvaluationUlps = 4.0;

// Whether a final iterate whose step met the tolerance is a root. A step is
// small where the residual is small, or where the derivative is huge: with
// kappa tau = 1e13 every step from omega = 10 is about 1e-12 although the
// residual there is 10.72 and every root lies in |omega| <= 1 (the sine term
// swings through whole periods within a step, so no linearisation holds).
// Two tests of the residual tell them apart:
// - it is one the derivative at the iterate removes within tol (the next
//   Newton step would be as small), up to the rounding of its evaluation:
//   of omega and omega0, of kappa, and of the phase tau omega, whose error
//   u |tau omega| moves the sine term by up to |kappa| u |tau omega|;
// - omega lies within |kappa| of omega0 (up to tol), as every root does:
//   (Omega - omega0) = -kappa sin(Omega tau) has modulus at most |kappa|.
bool is_root(double omega, double omega0, double kappa, double tau, double tol, double residual) {
    const double derivative = 1.0 + (kappa * tau) * std::cos(tau * omega);
    const double scale = std::max(std::fabs(omega), 1.0);
    const double evaluation_error =
        kEvaluationUlps * kUnitRoundoff *
        (std::fabs(omega) + std::fabs(omega0) + std::fabs(kappa) * (1.0 + std::fabs(tau * omega)) +
         std::fabs(derivative) * std::fabs(omega));
    const bool removable = std::fabs(residual) <= std::fabs(derivative) * tol * scale + evaluation_error;
    const bool within_reach =
        std::fabs(omega - omega0) <=
        std::fabs(kappa) + tol * scale + kEvaluationUlps * kUnitRoundoff * (std::fabs(omega) + std::fabs(omega0));
    return removable && within_reach;
}

}  // namespace

double DelayModeSelector::circulation_delay(double length, double v_swirl) {
    if (length < 0.0 || v_swirl <= 0.0) {
        throw std::invalid_argument("length must be non-negative and v_swirl positive.");
    }
    return length / v_swirl;
}

double DelayModeSelector::core_turnover_delay(double r_c, double v_swirl) {
    if (r_c <= 0.0 || v_swirl <= 0.0) {
        throw std::invalid_argument("r_c and v_swirl must be positive.");
    }
    // 2 pi r_c may overflow while the delay does not (the plain bits elsewhere).
    return (ScaledDouble(kTwoPi) * r_c / v_swirl).value();
}

double DelayModeSelector::discrete_mode_frequency(std::int32_t n, double tau) {
    if (tau <= 0.0) {
        throw std::invalid_argument("tau must be positive.");
    }
    return kTwoPi * static_cast<double>(n) / tau;
}

double DelayModeSelector::phase_lock_residual(double Omega, double omega0, double kappa, double tau) {
    return (Omega - omega0) + kappa * std::sin(Omega * tau);
}

double DelayModeSelector::phase_lock_stability_slope(double Omega, double kappa, double tau) {
    return (kappa * tau) * std::cos(Omega * tau);
}

DelayModeResult DelayModeSelector::solve_phase_locked_frequency(double omega0, double kappa, double tau,
                                                                double initial_guess, std::int32_t max_iter,
                                                                double tol, const InterruptPoll& poll) {
    // Written so that a NaN tau or tol fails, as NaN fails every greater-than-zero test.
    if (!(tau > 0.0) || max_iter <= 0 || !(tol > 0.0)) {
        throw std::invalid_argument("tau, max_iter, and tol must be positive.");
    }
    // An infinite tol would count every first step as converged.
    if (!std::isfinite(tol)) {
        throw std::invalid_argument("tol must be finite.");
    }
    DelayModeResult result;
    result.tau = tau;
    result.converged = false;

    double omega = initial_guess == 0.0 ? omega0 : initial_guess;
    const double kappa_tau = kappa * tau;
    InterruptGate gate(poll, kStepsPerPoll);
    std::int32_t steps = 0;
    while (true) {
        const double derivative = 1.0 + kappa_tau * std::cos(tau * omega);
        // Tested before the step; a NaN derivative never stops here.
        if (std::fabs(derivative) < 1e-30) {
            break;
        }
        const double step = (kappa * std::sin(tau * omega) + (omega - omega0)) / derivative;
        omega = omega - step;
        ++steps;
        // An infinite iterate would pass (inf * tol >= any step): it is no root.
        // Nor is a step divided by an infinite derivative (kappa tau beyond the
        // largest double), which is exactly 0 wherever the iterate stands.
        if (std::isfinite(omega) && std::isfinite(derivative) &&
            std::max(std::fabs(omega), 1.0) * tol >= std::fabs(step)) {
            result.converged = true;
            break;
        }
        if (steps == max_iter) {
            break;
        }
        gate.spend(1);
    }
    result.iterations = steps;
    result.omega = omega;
    result.residual = (omega - omega0) + kappa * std::sin(tau * omega);
    // A finite iterate whose residual overflows (omega0 near the largest
    // double) has not been shown to be a root either.
    if (!std::isfinite(result.residual)) {
        result.converged = false;
    }
    if (result.converged && !is_root(omega, omega0, kappa, tau, tol, result.residual)) {
        result.converged = false;
    }
    return result;
}

}  // namespace zuv
