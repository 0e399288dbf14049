#include "core/dynamics/radiation_flow.hpp"

namespace zuv::continuum::radiation {

namespace {

constexpr double kRoundSpeedOfLight = 3e8;

}  // namespace

double radiation_force(double x1, double x2, double x3, double x4, double x5) {
    const double beta = x3 / x5;
    return (2.0 * x1 / kRoundSpeedOfLight * x2) * ((x4 / x5) * beta) / (1.0 - beta * beta);
}

double dxdt(double /*x*/, double y) { return y; }

double dydt(double x, double y, double mu) { return ((1.0 - x * x) * mu) * y - x; }

}  // namespace zuv::continuum::radiation
