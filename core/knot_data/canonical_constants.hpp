// The canonical constant set of the swirl model and the closed-form quantities
// derived from it.
//
// Every formula is evaluated left to right exactly as written in its comment,
// with pi and 2 pi as the doubles 3.141592653589793 and 6.283185307179586, so
// the results are fixed to the last bit: other units take defaults from here
// and compare against them exactly.
#pragma once

namespace zuv {

// Everything `ZUVCanonicalConstants::values` evaluates for one fluid density
// and swirl speed. A default record holds the base constants, the default
// rho_f and v_swirl, and zero in every derived field.
struct ZUVCanonicalValues {
    double c = 299792458.0;
    double hbar = 1.054571817e-34;
    double alpha = 0.0072973525693;
    double m_e = 9.1093837015e-31;
    double e_charge = 1.602176634e-19;
    double rho_f = 7e-7;
    double v_swirl = 1093845.63;
    double omega_c = 0.0;
    double r_c = 0.0;
    double gamma_0 = 0.0;
    double lambda_c = 0.0;
    double lambda_bar_c = 0.0;
    double rho_E = 0.0;
    double rho_m = 0.0;
    double rho_core = 0.0;
    double rho_horn = 0.0;
    double eta_0 = 0.0;
    double geometric_gate = 0.0;
    double swirl_clock = 0.0;
    double F_swirl_max = 0.0;
    double R_infty_zuv = 0.0;
};

// State-free: static members only. Checks throw std::invalid_argument before
// anything is computed; "positive" rejects 0.0 and -0.0, "non-negative"
// accepts -0.0, and a NaN argument passes every check and gives NaN, but in
// swirl_clock, whose root reads a NaN difference as 0.
class ZUVCanonicalConstants {
public:
    ZUVCanonicalConstants() = delete;

    // CODATA 2018, as published (hbar to its ten digits, not h / 2 pi).
    static double speed_of_light();     // m/s
    static double hbar();               // J s
    static double alpha();              // dimensionless
    static double electron_mass();      // kg
    static double elementary_charge();  // C
    static double epsilon_0();          // F/m
    static double phi();                // golden ratio

    // (m_e c c) / hbar, in 1/s.
    static double compton_angular_frequency(double m_e, double c, double hbar);
    // hbar / (m_e c), in m.
    static double reduced_compton_wavelength(double hbar, double m_e, double c);
    // (hbar / (m_e c)) 2pi, in m.
    static double full_compton_wavelength(double hbar, double m_e, double c);
    // v_swirl / omega_c, in m.
    static double core_radius_from_compton_anchor(double v_swirl, double omega_c);
    // (r_c 2pi) v_swirl, in m^2/s.
    static double circulation_quantum(double r_c, double v_swirl);
    // v_swirl (2pi v_swirl) / omega_c; unchecked.
    static double circulation_quantum_from_v_omega(double v_swirl, double omega_c);
    // v_swirl / c; v_swirl unchecked.
    static double eta0(double v_swirl, double c);
    // sqrt(max(0, 1 - (v_norm v_norm) / (c c))), 0 when the difference is NaN.
    static double swirl_clock(double v_norm, double c);
    // (rho_f 0.5) v_norm v_norm, in J/m^3.
    static double swirl_energy_density(double rho_f, double v_norm);
    // rho_E / (c c), in kg/m^3.
    static double mass_equivalent_density(double rho_E, double c);
    // (m_e c c) / (2pi v_swirl v_swirl r_c r_c r_c), in kg/m^3.
    static double horn_envelope_density(double m_e, double c, double v_swirl, double r_c);
    // Same value and checks as horn_envelope_density.
    static double core_density_closure(double m_e, double c, double v_swirl, double r_c);
    // lambda_c / (r_c pi).
    static double geometric_gate(double lambda_c, double r_c);
    // (hbar omega_c) / (r_c + r_c), in N.
    static double f_swirl_max(double hbar, double omega_c, double r_c);
    // (v_swirl v_swirl v_swirl) / (r_c pi c c c), in 1/m.
    static double rydberg_zuv(double v_swirl, double r_c, double c);
    // rho_m r_c r_c r_c, in kg.
    static double bare_master_mass_scale(double rho_m, double r_c);

    // The whole chain for one fluid density and swirl speed. Checks v_swirl,
    // then r_c, then rho_f.
    static ZUVCanonicalValues values(double rho_f, double v_swirl);
};

}  // namespace zuv
