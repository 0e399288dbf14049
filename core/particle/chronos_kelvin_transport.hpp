// Kelvin's circulation invariant R^2 omega of a ring of radius R tied to the
// swirl clock S_t: a core of radius r_c whose clock reads S_t carries the
// vorticity 2 sqrt(1 - S_t^2) c / r_c, so a conserved invariant fixes how the
// ring's radius and its clock change together.
//
// SI doubles. Each check throws std::invalid_argument; a NaN argument passes
// every check and the formula returns NaN.
#pragma once

namespace zuv {

class ChronosKelvinTransport {
public:
    ChronosKelvinTransport() = delete;

    // R^2 omega.
    static double kelvin_invariant(double R, double omega);
    // invariant / R^2.
    static double omega_from_invariant(double invariant, double R);
    // sqrt(1 - S_t^2) (c / r_c); requires 0 <= S_t <= 1.
    static double omega_from_swirl_clock(double S_t, double r_c, double c = 299792458.0);
    // Twice the angular rate above.
    static double vorticity_from_swirl_clock(double S_t, double r_c, double c = 299792458.0);
    // Inverse of vorticity_from_swirl_clock; 0 for vorticities above 2 c / r_c.
    static double swirl_clock_from_omega(double omega, double r_c, double c = 299792458.0);
    // R^2 times the vorticity of the clock; the clock is checked before R.
    static double chronos_kelvin_invariant(double R, double S_t, double r_c, double c = 299792458.0);
    // dS_t/dt = (2 (1 - S_t^2) / S_t) (dR_dt / R), which keeps the invariant fixed.
    static double clock_radius_derivative(double S_t, double R, double dR_dt);
    // sqrt(invariant / w) with w the vorticity of the clock; undefined at S_t = 1.
    static double radius_from_clock_invariant(double invariant, double S_t, double r_c, double c = 299792458.0);
};

}  // namespace zuv
