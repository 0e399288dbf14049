#include "core/particle/chronos_kelvin_transport.hpp"

#include <cmath>

#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"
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

// 2 sqrt(1 - S_t^2) c / r_c with the exponent kept apart: c / r_c overflowed
// for a clock near 1 whose vorticity is an ordinary double (r_c 3e-292 at
// c 2e18), and the invariants and the radius below are products and
// quotients of it that come back into the range.
ScaledDouble scaled_vorticity(double S_t, double r_c, double c) {
    return (ScaledDouble(2.0) * clock_rate_factor(S_t, r_c, c)) * (ScaledDouble(c) / r_c);
}

}  // namespace

double ChronosKelvinTransport::kelvin_invariant(double R, double omega) {
    reject_if(R <= 0.0, kRadiusMessage);
    // R^2 of a radius of 1e200 overflowed, of 1e-200 underflowed, before an
    // omega that brings the invariant back into the range.
    return ((ScaledDouble(R) * R) * omega).value();
}

double ChronosKelvinTransport::omega_from_invariant(double invariant, double R) {
    reject_if(R <= 0.0, kRadiusMessage);
    return (ScaledDouble(invariant) / (ScaledDouble(R) * R)).value();
}

double ChronosKelvinTransport::omega_from_swirl_clock(double S_t, double r_c, double c) {
    return (ScaledDouble(clock_rate_factor(S_t, r_c, c)) * (ScaledDouble(c) / r_c)).value();
}

double ChronosKelvinTransport::vorticity_from_swirl_clock(double S_t, double r_c, double c) {
    return scaled_vorticity(S_t, r_c, c).value();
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
    const ScaledDouble vorticity = scaled_vorticity(S_t, r_c, c);
    reject_if(R <= 0.0, kRadiusMessage);
    return ((ScaledDouble(R) * R) * vorticity).value();
}

double ChronosKelvinTransport::clock_radius_derivative(double S_t, double R, double dR_dt) {
    reject_if(any_not_positive(S_t, R), "S_t and R must be positive.");
    // A clock of 1e-300 made the first factor 2e300 and the rate dR_dt / R
    // of 1e-310 lost its digits to the subnormal range before the product.
    return ((ScaledDouble(2.0) * one_minus_clock_squared(S_t) / S_t) * (ScaledDouble(dR_dt) / R)).value();
}

double ChronosKelvinTransport::radius_from_clock_invariant(double invariant, double S_t, double r_c, double c) {
    const ScaledDouble vorticity = scaled_vorticity(S_t, r_c, c);
    // Tested with its exponent apart: a vorticity of 1e-330 is no zero, and
    // its radius may be an ordinary double.
    reject_if(vorticity.mantissa() <= 0.0, "omega is zero; radius is not determined by invariant.");
    return sqrt(ScaledDouble(invariant) / vorticity).value();
}

}  // namespace zuv
