// Closed formulas bridging the vortex-filament model to atomic physics: Bohr
// radius and Rydberg energy from the core radius, a soft-core Coulomb-like
// potential, clock-branch and orbit-coupling energies, a Pauli-barrier scale,
// uniform-vorticity relations and a helical wave packet.
//
// SI doubles throughout. Each check throws std::invalid_argument; a NaN
// argument passes every check and the formula returns NaN.
#pragma once

#include <cstdint>

namespace zuv::particle::atomic {

// v_swirl / c, the canonical swirl-to-light speed ratio.
double eta0(double v_swirl, double c = 299792458.0);
// 2 r_c / alpha^2.
double bohr_radius_zuv(double r_c, double alpha);
// hbar^2 / (2 reduced_mass a0^2).
double rydberg_energy(double hbar, double reduced_mass, double a0);
// r_c^4 (4 pi rho_core v_swirl^2), the soft-core coupling strength.
double lambda_zuv(double rho_core, double v_swirl, double r_c);
// -Lambda / sqrt(r^2 + r_c^2): finite at r = 0, Coulomb-like far out.
double soft_core_potential(double r, double Lambda, double r_c);
// -dV/dr of the soft-core potential: -Lambda r / (r^2 + r_c^2)^(3/2).
double soft_core_force(double r, double Lambda, double r_c);
// 1 + sigma eta0 gamma.
double clock_branch_factor(double sigma, double eta0, double gamma);
// -2 sigma E_R eta0 gamma.
double scalar_clock_potential_linear(double sigma, double E_R, double eta0, double gamma);
// sigma (E_R eta0 / 2) anticommutator_value.
double orbit_coupling_energy(double sigma, double E_R, double eta0, double anticommutator_value);
// The orbit coupling plus the linear clock potential.
double frozen_linear_interaction(double sigma, double E_R, double eta0, double gamma, double anticommutator_value);
// shape_factor (rho_f Gamma0^2 / (4 pi)) (L / a_cut).
double pauli_barrier_scale(double rho_f, double Gamma0, double L, double a_cut, double shape_factor = 1.0);
// 2 Omega dxi_dz.
double omega_z_from_displacement_gradient(double Omega, double dxi_dz);
// omega_z r / 2, the swirl speed of solid-body rotation.
double u_theta_uniform_vorticity(double r, double omega_z);
// omega_z pi r^2 / Gamma0: the circulation inside r in units of Gamma0.
double gamma_from_uniform_vorticity(double r, double omega_z, double Gamma0);
// A_gamma exp(-r^2 / (2 w_r^2)) exp(-(z - v t)^2 / (2 w_z^2)) cos(m phi + k z - omega t).
double helical_packet_gamma(double r, double phi, double z, double t, double A_gamma, double w_r, double w_z,
                            double v, std::int32_t m, double k, double omega);

}  // namespace zuv::particle::atomic

namespace zuv {

// The atomic-bridge formulas as static members.
class AtomicBridgeModel {
public:
    AtomicBridgeModel() = delete;

    static double eta0(double v_swirl, double c = 299792458.0) { return particle::atomic::eta0(v_swirl, c); }
    static double bohr_radius_zuv(double r_c, double alpha) { return particle::atomic::bohr_radius_zuv(r_c, alpha); }
    static double rydberg_energy(double hbar, double reduced_mass, double a0) {
        return particle::atomic::rydberg_energy(hbar, reduced_mass, a0);
    }
    static double lambda_zuv(double rho_core, double v_swirl, double r_c) {
        return particle::atomic::lambda_zuv(rho_core, v_swirl, r_c);
    }
    static double soft_core_potential(double r, double Lambda, double r_c) {
        return particle::atomic::soft_core_potential(r, Lambda, r_c);
    }
    static double soft_core_force(double r, double Lambda, double r_c) {
        return particle::atomic::soft_core_force(r, Lambda, r_c);
    }
    static double clock_branch_factor(double sigma, double eta0, double gamma) {
        return particle::atomic::clock_branch_factor(sigma, eta0, gamma);
    }
    static double scalar_clock_potential_linear(double sigma, double E_R, double eta0, double gamma) {
        return particle::atomic::scalar_clock_potential_linear(sigma, E_R, eta0, gamma);
    }
    static double orbit_coupling_energy(double sigma, double E_R, double eta0, double anticommutator_value) {
        return particle::atomic::orbit_coupling_energy(sigma, E_R, eta0, anticommutator_value);
    }
    static double frozen_linear_interaction(double sigma, double E_R, double eta0, double gamma,
                                            double anticommutator_value) {
        return particle::atomic::frozen_linear_interaction(sigma, E_R, eta0, gamma, anticommutator_value);
    }
    static double pauli_barrier_scale(double rho_f, double Gamma0, double L, double a_cut,
                                      double shape_factor = 1.0) {
        return particle::atomic::pauli_barrier_scale(rho_f, Gamma0, L, a_cut, shape_factor);
    }
    static double omega_z_from_displacement_gradient(double Omega, double dxi_dz) {
        return particle::atomic::omega_z_from_displacement_gradient(Omega, dxi_dz);
    }
    static double u_theta_uniform_vorticity(double r, double omega_z) {
        return particle::atomic::u_theta_uniform_vorticity(r, omega_z);
    }
    static double gamma_from_uniform_vorticity(double r, double omega_z, double Gamma0) {
        return particle::atomic::gamma_from_uniform_vorticity(r, omega_z, Gamma0);
    }
    static double helical_packet_gamma(double r, double phi, double z, double t, double A_gamma, double w_r,
                                       double w_z, double v, std::int32_t m, double k, double omega) {
        return particle::atomic::helical_packet_gamma(r, phi, z, t, A_gamma, w_r, w_z, v, m, k, omega);
    }
};

}  // namespace zuv
