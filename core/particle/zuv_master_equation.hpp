// Particle mass from the fluid state, the core radius, a gate power and a
// topological kernel:
//   mass = clock impedance x geometric gate x bare mass scale x kernel.
//
// Each formula keeps the bracketing it is documented with, so results are
// reproducible to the bit; the quantities the canonical constant set already
// defines are taken from ZUVCanonicalConstants rather than written again, but
// for the chain rho_E, rho_m, rho_m r_c^3 of `evaluate`, which is formed as
// those functions form it with the exponents carried along (a rounded rho_E
// that overflowed would lose an ordinary rho_m).
#pragma once

#include <cstdint>

#include "core/common/constants.hpp"

namespace zuv {

struct ZUVTopologyKernelInput {
    double alpha_C = 0.0;
    double beta_L = 0.0;
    double gamma_H = 0.0;
    double crossing = 0.0;
    double ropelength = 0.0;
    double helicity = 0.0;
    std::int32_t golden_layer = 0;
    double phi = static_cast<double>(ZUV::Constants::PHI);
};

struct ZUVMasterEquationInput {
    double rho_f = 7e-07;              // fluid density, kg/m^3
    double v_norm = 1093845.63;        // swirl speed, m/s
    double r_c = 1.40897017e-15;       // core radius, m
    double lambda_c = 0.0;             // Compton wavelength, m; <= 0 selects the built-in one
    std::int32_t gate = 0;             // power of the geometric gate factor
    ZUVTopologyKernelInput topology;
    double c = 299792458.0;            // m/s
    double explicit_swirl_clock = -1.0;  // <= 0 selects the clock computed from v_norm and c
};

struct ZUVMasterEquationOutput {
    double rho_E = 0.0;               // J/m^3
    double rho_m = 0.0;               // kg/m^3
    double swirl_clock = 1.0;
    double clock_impedance = 1.0;     // 1 / swirl_clock^2
    double geometric_gate = 1.0;      // (lambda_c / (pi r_c))^gate
    double topological_kernel = 0.0;
    double bare_mass_scale_kg = 0.0;  // rho_m r_c^3
    double mass_kg = 0.0;
};

// State-free: static members only. Every check throws std::invalid_argument.
class ZUVMasterEquation {
public:
    ZUVMasterEquation() = delete;

    // phi^(-2 golden_layer) ((alpha_C crossing + beta_L ropelength) + gamma_H helicity).
    static double topological_kernel(const ZUVTopologyKernelInput& input);
    // (lambda_c / (r_c pi))^gate; the positivity check comes before the gate check.
    static double geometric_gate_factor(double lambda_c, double r_c, int gate);
    // 1 / swirl_clock^2.
    static double clock_impedance(double swirl_clock);
    // 1 + v_norm^2 / c^2.
    static double weak_swirl_clock_impedance(double v_norm, double c);
    // 2 pi^3 rho_m r_c^5 L_tot / lambda_c^2, evaluated as
    // r_c^5 (rho_m 2pi^3) / lambda_c^2 L_tot.
    static double geometric_baseline_mass(double rho_m, double r_c, double lambda_c, double L_tot);
    static double geometric_baseline_mass_from_rho_m(double rho_m, double r_c, double lambda_c, double L_tot);
    // The same formula for the horn density, with its own message.
    static double geometric_horn_baseline_mass(double rho_horn, double r_c, double lambda_c, double L_tot);

    static ZUVMasterEquationOutput evaluate(const ZUVMasterEquationInput& input);
};

}  // namespace zuv
