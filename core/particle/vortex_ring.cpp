#include "core/particle/vortex_ring.hpp"

#include <cmath>
#include <limits>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

// Below this 1 − exp(x) by subtraction has lost more than four bits.
constexpr double kPlainDifferenceFloor = 0.0625;
// Below this |x|, −expm1(x) is −x (1 + x/2) to within x²/6 < 2^-61.
constexpr double kLinearExponent = 0x1p-30;

// r^2 / (-4 nu t), the Gaussian exponent shared by velocity and vorticity.
// Its factors keep their exponents apart, so r^2 and nu t may leave the
// double range while their ratio does not (the plain bits elsewhere).
ScaledDouble lamb_oseen_exponent(double r, double nu, double t) {
    return (ScaledDouble(r) * r) / (ScaledDouble(-4.0) * nu * t);
}

}  // namespace

double VortexRing::lamb_oseen_velocity(double gamma, double r, double nu, double t) {
    const ScaledDouble exponent = lamb_oseen_exponent(r, nu, t);
    const double x = exponent.value();
    const ScaledDouble prefactor = ScaledDouble(gamma) / (ScaledDouble(kTwoPi) * r);
    const double plain_factor = 1.0 - std::exp(x);
    if (!(plain_factor < kPlainDifferenceFloor)) {
        return (prefactor * plain_factor).value();
    }
    // Near the axis 1 − exp(x) keeps only the rounding of exp(x) (r = 1e-8
    // gave 0 for 3.98e-10): it is −expm1(x), and for the smallest x, whose
    // value may lie below the double range, −x (1 + x/2) with x kept scaled.
    if (r == 0.0) {
        // The limit on the axis, where Γ/(2π r) · 0 would be inf · 0.
        return gamma * 0.0;
    }
    if (std::fabs(x) < kLinearExponent) {
        return (prefactor * -exponent * (1.0 + 0.5 * x)).value();
    }
    return (prefactor * -std::expm1(x)).value();
}

double VortexRing::lamb_oseen_vorticity(double gamma, double r, double nu, double t) {
    return (ScaledDouble(gamma) / (ScaledDouble(kFourPi) * nu * t) * std::exp(lamb_oseen_exponent(r, nu, t).value()))
        .value();
}

double VortexRing::hill_streamfunction(double x1, double x2, double x3, double x4) {
    const double radius_squared = x2 * x2 + x3 * x3;
    const double sphere_squared = x4 * x4;
    // A NaN position or radius fails the inside test, but lies nowhere: NaN.
    if (std::isnan(radius_squared) || std::isnan(sphere_squared)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return sphere_squared > radius_squared ? (x1 * x2) * (sphere_squared - radius_squared) : 0.0;
}

double VortexRing::hill_vorticity(double x1, double x2, double x3, double x4) {
    const double sphere_squared = x4 * x4;
    // x3^2 + x2^2 is the same IEEE sum as x2^2 + x3^2 (addition commutes).
    const double radius_squared = x3 * x3 + x2 * x2;
    if (std::isnan(radius_squared) || std::isnan(sphere_squared)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return sphere_squared > radius_squared ? x1 * (4.0 * (x3 * x3) + x2 * x2 - sphere_squared) : 0.0;
}

double VortexRing::hill_circulation(double x1, double x2) { return x2 * x2 * x2 * (kTwoPi * x1) / 3.0; }

double VortexRing::hill_velocity(double x1, double x2) { return x1 / (5.0 * x2); }

}  // namespace zuv
