#include "core/particle/chronos_kelvin_transport.hpp"

#include <cmath>

#include "core/common/light_cone.hpp"
#include "core/particle/formula_guards.hpp"

namespace zuv {

namespace {

using particle::any_not_positive;
using particle::reject_if;

constexpr const char* kRadiusMessage = "R must be positive.";

// sqrt(max(0, x)) that lets a NaN x through: std::max(0.0, x) and std::fmax
// would both turn it into 0.
double sqrt_of_non_negative_part(double x) { return x <= 0.0 ? 0.0 : std::sqrt(x); }

// 1 − S_t², from the exact (1 − S_t)(1 + S_t) where S_t nears 1.
double one_minus_clock_squared(double S_t) {
    return refine_one_minus_squared_ratio(1.0 - S_t * S_t, {&S_t, 1}, 1.0);
}

// sqrt(1 - S_t^2) after the clock check shared by every clock formula.
double clock_rate_factor(double S_t, double r_c, double c) {
    reject_if(S_t < 0.0 || S_t > 1.0 || any_not_positive(r_c, c), "Require 0 <= S_t <= 1 and positive r_c, c.");
    return sqrt_of_non_negative_part(one_minus_clock_squared(S_t));
}

}  // namespace

double ChronosKelvinTransport::kelvin_invariant(double R, double omega) {
    reject_if(R <= 0.0, kRadiusMessage);
    return (R * R) * omega;
}

double ChronosKelvinTransport::omega_from_invariant(double invariant, double R) {
    reject_if(R <= 0.0, kRadiusMessage);
    return invariant / (R * R);
}

double ChronosKelvinTransport::omega_from_swirl_clock(double S_t, double r_c, double c) {
    return clock_rate_factor(S_t, r_c, c) * (c / r_c);
}

double ChronosKelvinTransport::vorticity_from_swirl_clock(double S_t, double r_c, double c) {
    return 2.0 * clock_rate_factor(S_t, r_c, c) * (c / r_c);
}

double ChronosKelvinTransport::swirl_clock_from_omega(double omega, double r_c, double c) {
    reject_if(any_not_positive(r_c, c), "r_c and c must be positive.");
    const double omega_r_c = omega * r_c;
    const double plain = 1.0 - (omega_r_c * omega_r_c) / (4.0 * (c * c));
    // Near the top speed 2c/r_c, or where a square leaves the range, from the
    // exact product omega·(r_c/2) and the exact c² − (omega·r_c/2)²; the plain
    // form divided by 4 c² = (2c)².
    return sqrt_of_non_negative_part(refine_one_minus_squared_product_ratio(plain, omega, r_c * 0.5, c, 2.0 * c));
}

double ChronosKelvinTransport::chronos_kelvin_invariant(double R, double S_t, double r_c, double c) {
    // The argument is evaluated (and its clock checked) before R is.
    return kelvin_invariant(R, vorticity_from_swirl_clock(S_t, r_c, c));
}

double ChronosKelvinTransport::clock_radius_derivative(double S_t, double R, double dR_dt) {
    reject_if(any_not_positive(S_t, R), "S_t and R must be positive.");
    return (2.0 * one_minus_clock_squared(S_t) / S_t) * (dR_dt / R);
}

double ChronosKelvinTransport::radius_from_clock_invariant(double invariant, double S_t, double r_c, double c) {
    const double vorticity = vorticity_from_swirl_clock(S_t, r_c, c);
    reject_if(vorticity <= 0.0, "omega is zero; radius is not determined by invariant.");
    return std::sqrt(invariant / vorticity);
}

}  // namespace zuv
