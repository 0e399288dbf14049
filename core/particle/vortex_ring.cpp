#include "core/particle/vortex_ring.hpp"

#include <cmath>

#include "core/common/constants.hpp"

namespace zuv {

namespace {

// r^2 / (-4 nu t), the Gaussian exponent shared by velocity and vorticity.
double lamb_oseen_exponent(double r, double nu, double t) { return (r * r) / (-4.0 * nu * t); }

}  // namespace

double VortexRing::lamb_oseen_velocity(double gamma, double r, double nu, double t) {
    return gamma / (kTwoPi * r) * (1.0 - std::exp(lamb_oseen_exponent(r, nu, t)));
}

double VortexRing::lamb_oseen_vorticity(double gamma, double r, double nu, double t) {
    return gamma / (kFourPi * nu * t) * std::exp(lamb_oseen_exponent(r, nu, t));
}

double VortexRing::hill_streamfunction(double x1, double x2, double x3, double x4) {
    const double radius_squared = x2 * x2 + x3 * x3;
    const double sphere_squared = x4 * x4;
    return sphere_squared > radius_squared ? (x1 * x2) * (sphere_squared - radius_squared) : 0.0;
}

double VortexRing::hill_vorticity(double x1, double x2, double x3, double x4) {
    const double sphere_squared = x4 * x4;
    // x3^2 + x2^2 is the same IEEE sum as x2^2 + x3^2 (addition commutes).
    return sphere_squared > x3 * x3 + x2 * x2 ? x1 * (4.0 * (x3 * x3) + x2 * x2 - sphere_squared) : 0.0;
}

double VortexRing::hill_circulation(double x1, double x2) { return x2 * x2 * x2 * (kTwoPi * x1) / 3.0; }

double VortexRing::hill_velocity(double x1, double x2) { return x1 / (5.0 * x2); }

}  // namespace zuv
