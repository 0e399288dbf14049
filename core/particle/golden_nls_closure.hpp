// A thin vortex loop of radius R = x r_c with a logarithmic self-energy
// reduced by the golden ratio,
//   E(R) = (ln(8 R / r_c) - PHI) k R,   m(R) = E(R) / c^2,
// in one of two density regimes, and the inverse problem: the geometric ratio
// x at which the loop's mass equals a target mass, by plain Newton or by a
// safeguarded Newton with a bisection fallback.
//
// Solving outside the core-dominated regime is allowed but warned about on
// standard error (the warnings never stop a computation). Errors:
// std::domain_error for a non-positive argument, ratio or base and a zero
// observed value, std::invalid_argument for a non-positive exponent and a bad
// bracket, std::runtime_error for an unknown regime and a solver that fails.
#pragma once

#include <cstdint>

#include "core/common/constants.hpp"
#include "core/common/interrupt.hpp"

namespace zuv {

class GoldenNLSClosure {
public:
    // A fixed underlying type makes every int a valid value, so a regime read
    // from outside (DensityRegime(7) in Python) reaches the "unknown regime"
    // error instead of being undefined.
    enum DensityRegime : int { EFFECTIVE_FLUID = 0, CORE_DOMINATED = 1 };

    static constexpr double PHI = static_cast<double>(ZUV::Constants::PHI);
    // The electron mass the solvers aim at unless told otherwise (an older
    // CODATA value than the 9.1093837015e-31 of the other mass models).
    static constexpr double kDefaultTargetMass = 9.10938356e-31;

    explicit GoldenNLSClosure(DensityRegime regime = CORE_DOMINATED) : regime_(regime) {}

    void set_regime(DensityRegime regime) { regime_ = regime; }

    // kg/m^3 of the regime.
    double get_active_density() const;
    // (ln(8 R / r_c) - PHI) (k R), in J.
    double calculate_loop_energy(double R) const;
    // The loop energy over c^2, in kg.
    double calculate_loop_mass(double R) const;
    // PHI^(-double_k) bare_mass.
    double calculate_screened_mass(double bare_mass, std::int32_t double_k) const;

    // Newton from x = 1 on F(x) = (ln(8x) - PHI) x - 2 c^2 m / (K r_c); returns
    // the first iterate whose step is below `tolerance`.
    double infer_geometric_ratio(double target_mass = kDefaultTargetMass, double tolerance = 1e-12,
                                 std::int32_t max_iter = 100, const InterruptPoll& poll = {}) const;
    // Newton from x0 clamped to [x_min, x_max] while it stays inside, then
    // bisection on a bracket grown from [x_min, x_max].
    double infer_geometric_ratio_safe(double target_mass = kDefaultTargetMass, double x0 = 1.0, double x_min = 1e-06,
                                      double x_max = 10.0, double x_tol = 1e-12, double f_tol = 1e-12,
                                      std::int32_t max_iter = 100, const InterruptPoll& poll = {}) const;
    // F(x) above; x must be > 0.
    double geometric_ratio_residual(double x, double target_mass = kDefaultTargetMass) const;

    // ratio^(1 / exponent_n).
    static double infer_effective_base(double ratio, double exponent_n);
    // base^exponent_n.
    static double predicted_ratio_from_base(double base, std::int32_t exponent_n);
    // |(predicted - observed) / observed|.
    static double relative_error(double predicted, double observed);

private:
    // The solver coefficient K = 2k of the regime for the inverse problem,
    // writing `warning` to standard error first outside CORE_DOMINATED.
    double solver_coefficient(const char* warning) const;

    DensityRegime regime_;
};

}  // namespace zuv
