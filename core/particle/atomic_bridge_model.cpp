#include "core/particle/atomic_bridge_model.hpp"

#include <cmath>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "core/particle/formula_guards.hpp"

namespace zuv::particle::atomic {

namespace {

constexpr const char* kSoftCoreMessage = "r_c must be positive.";

// The two terms of the frozen interaction with their exponents apart: a
// product of four factors over the double range overflowed or underflowed
// where the energy is an ordinary double.
ScaledDouble scalar_clock_term(double sigma, double E_R, double eta0, double gamma) {
    return ScaledDouble(-2.0) * sigma * E_R * eta0 * gamma;
}

ScaledDouble orbit_coupling_term(double sigma, double E_R, double eta0, double anticommutator_value) {
    return ScaledDouble(sigma) * (ScaledDouble(0.5) * E_R * eta0) * anticommutator_value;
}

}  // namespace

double eta0(double v_swirl, double c) { return ZUVCanonicalConstants::eta0(v_swirl, c); }

double bohr_radius_zuv(double r_c, double alpha) {
    reject_if(any_not_positive(r_c, alpha), "r_c and alpha must be positive.");
    // The square of an alpha of 1e170 overflowed, of 1e-250 underflowed.
    return ((ScaledDouble(2.0) * r_c) / (ScaledDouble(alpha) * alpha)).value();
}

double rydberg_energy(double hbar, double reduced_mass, double a0) {
    reject_if(any_not_positive(hbar, reduced_mass, a0), "hbar, reduced_mass, and a0 must be positive.");
    return ((ScaledDouble(hbar) * hbar) / (ScaledDouble(2.0) * reduced_mass * (ScaledDouble(a0) * a0))).value();
}

double lambda_zuv(double rho_core, double v_swirl, double r_c) {
    reject_if(any_not_positive(rho_core, v_swirl, r_c), "rho_core, v_swirl, and r_c must be positive.");
    // r_c^4 and rho v^2 keep their exponents apart: a core of 1e-105 gave 0
    // for 7e-215, one of 1e122 NaN; std::pow's bits where they stay normal.
    const ScaledDouble energy_density = ScaledDouble(kFourPi) * rho_core * (ScaledDouble(v_swirl) * v_swirl);
    return (pow_half_integer(ScaledDouble(r_c), 4.0) * energy_density).value();
}

double soft_core_potential(double r, double Lambda, double r_c) {
    // r_c is the only length that keeps the potential finite at r = 0, so it
    // is required even where r alone would do.
    reject_if(r_c <= 0.0, kSoftCoreMessage);
    // r^2 + r_c^2 keeps its exponent apart: radii of 1e200 gave 0 or NaN.
    return (-ScaledDouble(Lambda) / sqrt(ScaledDouble(r) * r + ScaledDouble(r_c) * r_c)).value();
}

double soft_core_force(double r, double Lambda, double r_c) {
    reject_if(r_c <= 0.0, kSoftCoreMessage);
    return (-ScaledDouble(Lambda) * r / pow_half_integer(ScaledDouble(r) * r + ScaledDouble(r_c) * r_c, 1.5)).value();
}

double clock_branch_factor(double sigma, double eta0, double gamma) { return 1.0 + sigma * eta0 * gamma; }

double scalar_clock_potential_linear(double sigma, double E_R, double eta0, double gamma) {
    return scalar_clock_term(sigma, E_R, eta0, gamma).value();
}

double orbit_coupling_energy(double sigma, double E_R, double eta0, double anticommutator_value) {
    return orbit_coupling_term(sigma, E_R, eta0, anticommutator_value).value();
}

double frozen_linear_interaction(double sigma, double E_R, double eta0, double gamma, double anticommutator_value) {
    return (orbit_coupling_term(sigma, E_R, eta0, anticommutator_value) +
            scalar_clock_term(sigma, E_R, eta0, gamma))
        .value();
}

double pauli_barrier_scale(double rho_f, double Gamma0, double L, double a_cut, double shape_factor) {
    reject_if(rho_f < 0.0 || any_not_positive(Gamma0, L, a_cut),
              "rho_f must be non-negative; Gamma0, L, and a_cut must be positive.");
    reject_if(shape_factor < 0.0, "shape_factor must be non-negative.");
    return (ScaledDouble(shape_factor) * (ScaledDouble(rho_f) * (ScaledDouble(Gamma0) * Gamma0) / kFourPi) *
            (ScaledDouble(L) / a_cut))
        .value();
}

double omega_z_from_displacement_gradient(double Omega, double dxi_dz) { return 2.0 * Omega * dxi_dz; }

double u_theta_uniform_vorticity(double r, double omega_z) { return 0.5 * omega_z * r; }

double gamma_from_uniform_vorticity(double r, double omega_z, double Gamma0) {
    reject_if(Gamma0 <= 0.0, "Gamma0 must be positive.");
    return (ScaledDouble(omega_z) * kPi * (ScaledDouble(r) * r) / Gamma0).value();
}

double helical_packet_gamma(double r, double phi, double z, double t, double A_gamma, double w_r, double w_z,
                            double v, std::int32_t m, double k, double omega) {
    reject_if(any_not_positive(w_r, w_z), "w_r and w_z must be positive.");
    const double axial = z - v * t;
    const double radial_envelope = std::exp(-(r * r) / (2.0 * (w_r * w_r)));
    const double axial_envelope = std::exp(-(axial * axial) / (2.0 * (w_z * w_z)));
    const double phase = static_cast<double>(m) * phi + k * z - omega * t;
    return A_gamma * radial_envelope * axial_envelope * std::cos(phase);
}

}  // namespace zuv::particle::atomic
