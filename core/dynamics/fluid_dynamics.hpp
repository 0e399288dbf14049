// Closed-form fluid formulas: Bernoulli pressures, vorticity of a velocity
// gradient, rotation rates, swirl energies, helicity, circulation, enstrophy,
// a finite-difference pressure gradient, dimensionless numbers and rigid
// cylinder mechanics.
//
// Every formula is evaluated left to right as its comment writes it, a
// constant factor taken with the first argument first ((0.5 rho) x x), so the
// results are fixed to the bit and a Python evaluation in the same order
// reproduces them. Nothing is checked except the sizes of paired fields, which
// throw std::invalid_argument rather than read past the shorter one.
#pragma once

#include <array>
#include <vector>

#include "core/common/vec3.hpp"

namespace zuv {

// g[i][j] = dv_i/dx_j: row i a velocity component, column j a direction.
using VelocityGradient = std::array<Vec3, 3>;
// P[i][j]: i along x, j along y.
using ScalarGrid2D = std::vector<std::vector<double>>;
using VectorGrid2D = std::vector<std::vector<Vec3>>;

class FluidDynamics {
public:
    FluidDynamics() = delete;

    // P_infinity − (0.5 rho_ae) v v per sample.
    static std::vector<double> compute_pressure_field(const std::vector<double>& velocity_magnitude, double rho_ae,
                                                      double P_infinity);
    // sqrt((x x + y y) + z z) per sample.
    static std::vector<double> compute_velocity_magnitude(const std::vector<Vec3>& velocity);
    // p ← v dt + p per component, for every position; `velocity` must be at
    // least as long as `positions`.
    static void evolve_positions_euler(std::vector<Vec3>& positions, const std::vector<Vec3>& velocity, double dt);
    // curl from the gradient tensor: (g21 − g12, g02 − g20, g10 − g01).
    static Vec3 compute_vorticity(const VelocityGradient& grad);
    // (dv_dx − du_dy) 0.5; both names kept for callers of either.
    static double swirl_clock_rate(double dv_dx, double du_dy);
    static double local_rotation_rate(double dv_dx, double du_dy);
    // sqrt(max(0, 1 − (v v) / (c c))); a NaN under the root gives 0.
    static double swirl_clock_factor_from_speed(double v_norm, double c);
    // V / R.
    static double vorticity_from_curvature(double V, double R);
    // 0.5 rho c c.
    static double vortex_pressure_drop(double rho, double c);
    // 0.25 rho c c.
    static double vortex_transverse_pressure_diff(double rho, double c);
    // 0.5 rho omega omega.
    static double swirl_energy(double rho, double omega);
    // 0.5 rho v_norm v_norm.
    static double swirl_energy_density_from_speed(double rho, double v_norm);
    // 0.5 rho ell ell omega omega.
    static double swirl_tension_energy_density(double rho, double omega, double ell);
    // (0.5 rho) omega omega > (0.5 rho) Ce Ce, strictly.
    static bool kairos_energy_trigger(double rho, double omega, double Ce);
    // dV Σ_i v_i·w_i over the velocity samples, summed from 0 in index order;
    // `vorticity` must be at least as long as `velocity`.
    static double compute_helicity(const std::vector<Vec3>& velocity, const std::vector<Vec3>& vorticity, double dV);
    // (fa + zeta_r) / h.
    static double potential_vorticity(double fa, double zeta_r, double h);
    // |dudx[0] + dvdy[1] + dwdz[2]| < 1e-8; the off-diagonal entries are not read.
    static bool is_incompressible(const Vec3& dudx, const Vec3& dvdy, const Vec3& dwdz);
    // Σ_i w_i·dA_i over the omega samples; `dA_field` at least as long.
    static double circulation_surface_integral(const std::vector<Vec3>& omega_field,
                                               const std::vector<Vec3>& dA_field);
    // Σ_i omega_squared_i ds_area_i (already squared magnitudes); `ds_area`
    // at least as long as `omega_squared`.
    static double enstrophy(const std::vector<double>& omega_squared, const std::vector<double>& ds_area);
    // Same formula as compute_pressure_field.
    static std::vector<double> compute_bernoulli_pressure(const std::vector<double>& velocity_magnitude, double rho,
                                                          double p_inf);
    // −∇P as (−D_x, −D_y, 0): central differences over 2 dx (2 dy) inside,
    // one-sided at the edges, all zero when either extent is below 2. Every
    // row is read with the length of the first; shorter rows throw.
    static VectorGrid2D pressure_gradient(const ScalarGrid2D& pressure_field, double dx, double dy);
    // (a + b) + c.
    static double laplacian_phi(double d2phidx2, double d2phidy2, double d2phidz2);
    // The gradient as given.
    static Vec3 grad_phi(const Vec3& phi_grad);
    // 0.5 velocity_squared − V.
    static double bernoulli_pressure_potential(double velocity_squared, double V);
    // (0.5 rho_ae) Σ_i ((x x + y y) + z z); 0 for no samples.
    static double compute_kinetic_energy(const std::vector<Vec3>& velocity, double rho_ae);
    // U / ((omega + omega) d).
    static double rossby_number(double U, double omega, double d);
    // nu / (omega H H).
    static double ekman_number(double nu, double omega, double H);
    // rho pi R R H.
    static double cylinder_mass(double rho, double R, double H);
    // 0.5 mass R R.
    static double cylinder_inertia(double mass, double R);
    // inertia alpha.
    static double torque(double inertia, double alpha);
};

}  // namespace zuv
