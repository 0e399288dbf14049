// Closed-form thermodynamic relations of an ideal gas. Each is evaluated in
// the operation order of its comment; nothing is checked, so zero divisors and
// logarithms of non-positive numbers give IEEE infinities or NaNs.
#pragma once

namespace zuv {

namespace continuum::thermo {

// pow(p0/p, R/cp) · T.
double potential_temperature(double T, double p0, double p, double R, double cp);
// (cp · dtheta) / theta.
double entropy_from_theta(double cp, double theta, double dtheta);
// (N · R / (gamma − 1)) · (ln V + ln p); exactly symmetric in p and V.
double entropy_from_pv(double N, double R, double p, double V, double gamma);
// internal_energy + p · V.
double enthalpy(double internal_energy, double p, double V);

}  // namespace continuum::thermo

// The same relations as static members, for callers that group them by class.
class ThermoDynamics {
public:
    ThermoDynamics() = delete;

    static double potential_temperature(double T, double p0, double p, double R, double cp) {
        return continuum::thermo::potential_temperature(T, p0, p, R, cp);
    }
    static double entropy_from_theta(double cp, double theta, double dtheta) {
        return continuum::thermo::entropy_from_theta(cp, theta, dtheta);
    }
    static double entropy_from_pv(double N, double R, double p, double V, double gamma) {
        return continuum::thermo::entropy_from_pv(N, R, p, V, gamma);
    }
    static double enthalpy(double internal_energy, double p, double V) {
        return continuum::thermo::enthalpy(internal_energy, p, V);
    }
};

}  // namespace zuv
