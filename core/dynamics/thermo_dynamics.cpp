#include "core/dynamics/thermo_dynamics.hpp"

#include <cmath>

namespace zuv::continuum::thermo {

double potential_temperature(double T, double p0, double p, double R, double cp) {
    return std::pow(p0 / p, R / cp) * T;
}

double entropy_from_theta(double cp, double theta, double dtheta) { return (cp * dtheta) / theta; }

double entropy_from_pv(double N, double R, double p, double V, double gamma) {
    return (N * R / (gamma - 1.0)) * (std::log(V) + std::log(p));
}

double enthalpy(double internal_energy, double p, double V) { return internal_energy + p * V; }

}  // namespace zuv::continuum::thermo
