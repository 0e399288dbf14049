#include "core/dynamics/thermo_dynamics.hpp"

#include <cmath>
#include <limits>

namespace zuv::continuum::thermo {

double potential_temperature(double T, double p0, double p, double R, double cp) {
    const double ratio = p0 / p;
    const double exponent = R / cp;
    // -0 (p = -inf) is the limit of the negative ratios, whose non-integer
    // powers are NaN; pow would give +0 there.
    if (ratio == 0.0 && std::signbit(ratio) && std::nearbyint(exponent) != exponent) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::pow(ratio, exponent) * T;
}

double entropy_from_theta(double cp, double theta, double dtheta) { return (cp * dtheta) / theta; }

double entropy_from_pv(double N, double R, double p, double V, double gamma) {
    return (N * R / (gamma - 1.0)) * (std::log(V) + std::log(p));
}

double enthalpy(double internal_energy, double p, double V) { return internal_energy + p * V; }

}  // namespace zuv::continuum::thermo
