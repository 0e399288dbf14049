// Force, coupling, spring and impedance scales of the vortex-filament model.
//
// All arguments and results are SI doubles. Each check throws
// std::invalid_argument; a NaN argument passes every check. Scales that the
// canonical constant set already defines (the maximal swirl tension, the
// Rydberg-like rate) are taken from ZUVCanonicalConstants.
#pragma once

namespace zuv::particle::scales {

// hbar omega_c / (2 r_c).
double F_swirl_max(double hbar, double omega_c, double r_c);
// c^4 / (4 G).
double F_gr_max(double c, double G);
// G m_e^2 / (hbar c).
double gravitational_fine_structure(double G, double m_e, double hbar, double c);
// 4 alpha_g / alpha.
double tension_ratio_from_couplings(double alpha_g, double alpha);
// e^2 / (4 pi epsilon_0 r_c^2); the charge may have either sign.
double coulomb_force_at_core(double e_charge, double epsilon_0, double r_c);
// The spring constant F_swirl_max / (r_c n) of the electron as a spring
// stretched over n core radii.
double electron_spring_constant(double F_swirl_max, double r_c, double n = 2.0);
// sqrt(k / m_e); m_e is checked before the other arguments.
double electron_spring_frequency(double F_swirl_max, double r_c, double m_e, double n = 2.0);
// k r_c^2 / 2.
double electron_spring_energy(double F_swirl_max, double r_c, double n = 2.0);
// v_swirl^3 / (pi r_c c^3), in 1/m.
double rydberg_from_zuv(double v_swirl, double r_c, double c);
// P_K / v_K.
double swirl_impedance(double P_K, double v_K);
// P_K V_K / (hbar omega); V_K may be zero.
double dimensionless_stiffness_ratio(double P_K, double V_K, double hbar, double omega);

}  // namespace zuv::particle::scales

namespace zuv {

// The scales as static members, for callers (and Python) that expect a class.
class ZUVTensionScales {
public:
    ZUVTensionScales() = delete;

    static double F_swirl_max(double hbar, double omega_c, double r_c) {
        return particle::scales::F_swirl_max(hbar, omega_c, r_c);
    }
    static double F_gr_max(double c, double G) { return particle::scales::F_gr_max(c, G); }
    static double gravitational_fine_structure(double G, double m_e, double hbar, double c) {
        return particle::scales::gravitational_fine_structure(G, m_e, hbar, c);
    }
    static double tension_ratio_from_couplings(double alpha_g, double alpha) {
        return particle::scales::tension_ratio_from_couplings(alpha_g, alpha);
    }
    static double coulomb_force_at_core(double e_charge, double epsilon_0, double r_c) {
        return particle::scales::coulomb_force_at_core(e_charge, epsilon_0, r_c);
    }
    static double electron_spring_constant(double F_swirl_max, double r_c, double n = 2.0) {
        return particle::scales::electron_spring_constant(F_swirl_max, r_c, n);
    }
    static double electron_spring_frequency(double F_swirl_max, double r_c, double m_e, double n = 2.0) {
        return particle::scales::electron_spring_frequency(F_swirl_max, r_c, m_e, n);
    }
    static double electron_spring_energy(double F_swirl_max, double r_c, double n = 2.0) {
        return particle::scales::electron_spring_energy(F_swirl_max, r_c, n);
    }
    static double rydberg_from_zuv(double v_swirl, double r_c, double c) {
        return particle::scales::rydberg_from_zuv(v_swirl, r_c, c);
    }
    static double swirl_impedance(double P_K, double v_K) { return particle::scales::swirl_impedance(P_K, v_K); }
    static double dimensionless_stiffness_ratio(double P_K, double V_K, double hbar, double omega) {
        return particle::scales::dimensionless_stiffness_ratio(P_K, V_K, hbar, omega);
    }
};

}  // namespace zuv
