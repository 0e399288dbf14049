#include "core/dynamics/clock_field_eft.hpp"

#include <cmath>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

// Below this |offset| the subtraction 1/sqrt(1 - c13) - 1 has lost more than
// four bits.
constexpr double kPlainOffsetFloor = 0.0625;

void require_subluminal_coupling(double c13) {
    if (1.0 - c13 <= 0.0) {
        throw std::invalid_argument("Require 1 - c13 > 0.");
    }
}

// 1/sqrt(1 - c13) - 1 for an accepted c13. Near c13 = 0 the subtraction keeps
// only the rounding of the root (c13 = 1e-17 gave 0 for 5e-18, and near the
// GW170817 bound of 1e-15 one verdict in fourteen was wrong); there the same
// number is c13 / (s (1 + s)) with s = sqrt(1 - c13), which cancels nothing:
// c13 enters whole, and s only through a factor near 2.
double fractional_offset(double c13, double tensor_speed) {
    const double plain = tensor_speed - 1.0;
    if (!(std::fabs(plain) < kPlainOffsetFloor)) {
        return plain;
    }
    const double root = std::sqrt(1.0 - c13);
    return c13 / (root * (1.0 + root));
}

}  // namespace

double ClockFieldEFT::c13(double c1, double c3) { return c1 + c3; }

double ClockFieldEFT::tensor_speed(double c13, double c) {
    if (c <= 0.0) {
        throw std::invalid_argument("c must be positive.");
    }
    require_subluminal_coupling(c13);
    return c / std::sqrt(1.0 - c13);
}

double ClockFieldEFT::tensor_speed_fractional_offset(double c13) {
    require_subluminal_coupling(c13);
    return fractional_offset(c13, 1.0 / std::sqrt(1.0 - c13));
}

bool ClockFieldEFT::satisfies_gw170817(double c13, double tolerance) {
    if (tolerance < 0.0) {
        throw std::invalid_argument("tolerance must be non-negative.");
    }
    const double offset = std::abs(tensor_speed_fractional_offset(c13));
    // An infinite tolerance bounds nothing; it fails like a NaN one.
    return std::isfinite(tolerance) && tolerance >= offset;
}

ClockSectorConstraints ClockFieldEFT::constraints(double c1, double c3, double tolerance) {
    ClockSectorConstraints record;
    record.c13 = c1 + c3;
    require_subluminal_coupling(record.c13);
    record.tensor_speed = 1.0 / std::sqrt(1.0 - record.c13);
    record.tensor_speed_fractional_offset = fractional_offset(record.c13, record.tensor_speed);
    record.gw170817_ok = satisfies_gw170817(record.c13, tolerance);
    return record;
}

double ClockFieldEFT::poisson_source(double rho_matter, double G_eff) {
    if (G_eff < 0.0) {
        throw std::invalid_argument("G_eff must be non-negative.");
    }
    // G_eff 4 pi may overflow while the source does not (the plain bits elsewhere).
    return (ScaledDouble(rho_matter) * (ScaledDouble(G_eff) * kFourPi)).value();
}

double ClockFieldEFT::effective_gravity_from_potential_gradient(double grad_chi) { return -grad_chi; }

std::array<double, 4> ClockFieldEFT::unit_timelike_from_gradient_minkowski(const std::array<double, 4>& grad_chi) {
    const auto& g = grad_chi;
    // The squares keep their exponents apart: a gradient of size 1e155 gave
    // n = inf and the zero vector, one of size 1e-160 n = 0 and the refusal
    // of a timelike gradient; the unit vector is of degree zero in g. The
    // plain bits wherever nothing overflows or underflows.
    const auto square = [](double x) { return ScaledDouble(x) * x; };
    const ScaledDouble n = ((square(g[0]) - square(g[1])) - square(g[2])) - square(g[3]);
    // A NaN n passes, as the plain n <= 0 test lets it through.
    if (n.mantissa() <= 0.0) {
        throw std::invalid_argument("gradient must be timelike in (-,+,+,+) signature.");
    }
    const ScaledDouble scale = ScaledDouble(1.0) / sqrt(n);
    return {(scale * g[0]).value(), (scale * g[1]).value(), (scale * g[2]).value(), (scale * g[3]).value()};
}

}  // namespace zuv
