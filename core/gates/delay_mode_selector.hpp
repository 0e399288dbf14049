// Delay times of a swirl loop and the frequency at which a delay-coupled
// oscillator locks: the root of Omega - omega0 + kappa sin(Omega tau) = 0,
// found by Newton's method. Seconds, metres, metres per second and angular
// frequencies. The refusals of the delays are plain comparisons, so NaN
// arguments are not refused and flow into the results; the Newton solve
// refuses a NaN tau or tol.
#pragma once

#include <cstdint>

#include "core/common/interrupt.hpp"

namespace zuv {

struct DelayModeResult {
    double omega = 0.0;     // the final iterate, also when not converged
    double residual = 0.0;  // phase-lock residual at omega
    double tau = 0.0;
    bool converged = false;
    std::int32_t iterations = 0;  // Newton steps taken
};

class DelayModeSelector {
public:
    DelayModeSelector() = delete;

    // length / v_swirl; throws std::invalid_argument for length < 0 or v_swirl <= 0.
    static double circulation_delay(double length, double v_swirl);
    // (2 pi r_c) / v_swirl; throws for r_c <= 0 or v_swirl <= 0.
    static double core_turnover_delay(double r_c, double v_swirl);
    // (2 pi n) / tau, any sign of n; throws for tau <= 0.
    static double discrete_mode_frequency(std::int32_t n, double tau);
    // (Omega - omega0) + kappa sin(Omega tau).
    static double phase_lock_residual(double Omega, double omega0, double kappa, double tau);
    // (kappa tau) cos(Omega tau): the residual's derivative less one.
    static double phase_lock_stability_slope(double Omega, double kappa, double tau);

    // Newton from initial_guess (0 exactly means omega0) until the step is at
    // most tol max(|Omega|, 1), the derivative vanishes (|d| < 1e-30) or
    // max_iter steps are taken. A small step is converged only where the
    // residual agrees: the derivative there removes it within tol (up to its
    // rounding), and |Omega - omega0| <= |kappa| (up to tol), as at every root;
    // a non-finite iterate or residual is never converged. Throws
    // std::invalid_argument for tau, max_iter or tol not > 0 (NaN included).
    static DelayModeResult solve_phase_locked_frequency(double omega0, double kappa, double tau,
                                                        double initial_guess, std::int32_t max_iter, double tol,
                                                        const InterruptPoll& poll = {});
};

}  // namespace zuv
