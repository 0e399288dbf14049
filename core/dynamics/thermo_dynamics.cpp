#include "core/dynamics/thermo_dynamics.hpp"

#include <cmath>
#include <limits>

#include "core/common/scaled_double.hpp"

namespace zuv::continuum::thermo {

double potential_temperature(double T, double p0, double p, double R, double cp) {
    const double ratio = p0 / p;
    const double exponent = R / cp;
    // -0 (p = -inf) is the limit of the negative ratios, whose non-integer
    // powers are NaN; pow would give +0 there.
    if (ratio == 0.0 && std::signbit(ratio) && std::nearbyint(exponent) != exponent) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The ratio keeps its exponent apart: p0 / p of 1e-400 (or its power)
    // left the range while the temperature did not.
    return (pow_past_range(ScaledDouble(p0) / p, exponent) * T).value();
}

// The products below keep their exponents apart (the plain bits wherever
// none left the range): cp dθ of 1e300 overflowed before θ brought it back.
double entropy_from_theta(double cp, double theta, double dtheta) {
    return (ScaledDouble(cp) * dtheta / theta).value();
}

double entropy_from_pv(double N, double R, double p, double V, double gamma) {
    return (ScaledDouble(N) * R / (gamma - 1.0) * (std::log(V) + std::log(p))).value();
}

double enthalpy(double internal_energy, double p, double V) {
    return (ScaledDouble(internal_energy) + ScaledDouble(p) * V).value();
}

}  // namespace zuv::continuum::thermo
