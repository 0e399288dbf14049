// Field formulas of the model's gravity sector, each evaluated in the
// operation order of its comment; |v|² is formed as (x² + y²) + z².
//
// Checks throw std::invalid_argument before anything is computed. They
// compare with ≤ 0, so a NaN argument passes them and yields NaNs.
#pragma once

#include <vector>

#include "core/common/vec3.hpp"

namespace zuv {

class ZUVGravity {
public:
    ZUVGravity() = delete;

    // |B_i × C_i| per sample. Throws "B_field and Curl_B must have the same
    // size." for different lengths.
    static std::vector<double> compute_beltrami_shear(const std::vector<Vec3>& B_field,
                                                      const std::vector<Vec3>& Curl_B);

    // G_i = min(1, max(0, 1 − s·s)), s = (|B_i|·(1/B_saturation))·L, with
    // L = log10(omega_drive) for omega_drive > 0 and 0 otherwise (NaN too).
    // A NaN s stays NaN. `v_swirl` is accepted and not read. Throws
    // "B_saturation must be positive." for B_saturation ≤ 0, before looking
    // at the field.
    static std::vector<double> compute_gravity_dilation(const std::vector<Vec3>& B_field, double omega_drive,
                                                        double v_swirl, double B_saturation);

    // (A_x·B_x + A_y·B_y) + A_z·B_z per sample. Throws "A_field and B_field
    // must have the same size." for different lengths.
    static std::vector<double> compute_helicity_density(const std::vector<Vec3>& A_field,
                                                        const std::vector<Vec3>& B_field);

    // (−Lambda) / sqrt(r·r + r_c·r_c). Throws "r_c must be positive." for
    // r_c ≤ 0, before reading any radius.
    static std::vector<double> compute_swirl_coulomb_potential(const std::vector<double>& radii, double Lambda,
                                                               double r_c);

    // Minus the radial derivative of the potential: (r·(−Lambda)) / D with
    // D = pow(r·r + r_c·r_c, 1.5), and 0 where D > 0 fails (a NaN radius).
    // Same check as the potential.
    static std::vector<double> compute_swirl_coulomb_force(const std::vector<double>& radii, double Lambda,
                                                           double r_c);

    // (v_swirl·c⁵·t_p·t_p) / (2·F_max·r_c·r_c), c⁵ = c·c·c·c·c, numerator and
    // denominator each formed left to right. Throws "F_max and r_c must be
    // positive." when either is ≤ 0.
    static double compute_G_swirl(double v_swirl, double t_p, double F_max, double r_c, double c);
};

// Per sample sqrt(max(0, 1 − |v|²/(c·c))); a NaN inside the root stays NaN
// (unlike the fluid formula's swirl clock factor, which gives 0). `c` is not
// checked.
std::vector<double> swirl_clock_field(const std::vector<Vec3>& v_swirl_field, double c);

// Per sample |v|²·(rho_f·0.5); `rho_f` is not checked.
std::vector<double> swirl_energy_density_field(const std::vector<Vec3>& v_field, double rho_f);

}  // namespace zuv
