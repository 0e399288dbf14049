#include "core/dynamics/radiation_flow.hpp"

#include <cmath>

#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv::continuum::radiation {

namespace {

constexpr double kRoundSpeedOfLight = 3e8;

// 1 − r² for r = numerator / denominator (r as the formula rounded it). The
// plain difference where it lost at most four bits; near r = ±1, where it
// keeps only the rounding of r and of its square (the force of β = 1 − 1e-12
// was 4e-5 off), from the exact denominator² − numerator². The exponents
// stay apart throughout: r of 1e200 squared to inf while the force, of
// degree −1 in r, was an ordinary number.
ScaledDouble one_minus_square(ScaledDouble ratio, double numerator, double denominator) {
    const ScaledDouble plain = ScaledDouble(1.0) - ratio * ratio;
    if (std::fabs(plain.value()) >= 0.0625 || std::isnan(plain.mantissa())) {
        return plain;
    }
    const double components[1] = {numerator};
    return accurate_one_minus_squared_ratio(components, denominator);
}

}  // namespace

double radiation_force(double x1, double x2, double x3, double x4, double x5) {
    const ScaledDouble beta = ScaledDouble(x3) / x5;
    const ScaledDouble lead = ScaledDouble(2.0) * x1 / kRoundSpeedOfLight * x2;
    return (lead * ((ScaledDouble(x4) / x5) * beta) / one_minus_square(beta, x3, x5)).value();
}

double dxdt(double /*x*/, double y) { return y; }

double dydt(double x, double y, double mu) {
    return (one_minus_square(x, x, 1.0) * mu * y - x).value();
}

}  // namespace zuv::continuum::radiation
