#include "core/dynamics/fluid_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "core/common/constants.hpp"
#include "core/common/difference_quotient.hpp"
#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/common/size_checks.hpp"

namespace zuv {

namespace {

std::vector<double> bernoulli_field(const std::vector<double>& speed, double rho, double p_far) {
    std::vector<double> pressure;
    pressure.reserve(speed.size());
    for (const double v : speed) {
        pressure.push_back(p_far - 0.5 * rho * v * v);
    }
    return pressure;
}

// First-order differences along one axis of length n at index i: central
// over two spacings inside, forward at 0, backward at n − 1 (the scheme of
// numpy.gradient with edge_order 1, so the two agree to the bit).
struct AxisStencil {
    std::size_t lower;
    std::size_t upper;
    bool central;
};

AxisStencil axis_stencil(std::size_t i, std::size_t n) {
    const bool first = i == 0;
    const bool last = i + 1 == n;
    return {first ? i : i - 1, last ? i : i + 1, !first && !last};
}

double axis_derivative(double lower, double upper, double spacing, bool central) {
    return central ? central_difference(lower, upper, spacing, spacing + spacing)
                   : one_sided_difference(lower, upper, spacing);
}

// A sum of products that is not a normal double, or whose weighted value is
// not, may hide a partial sum or product that overflowed or underflowed
// (squares of 1e-160 summed to a subnormal before a density of 1e200 made
// them ordinary again); it is then formed again with the exponents kept
// apart. `plain_sum` returns {sum, weighted value}; the plain bits wherever
// both are normal.
template <class Plain, class Scaled>
double sum_past_range(Plain&& plain_sum, Scaled&& scaled_sum) {
    const auto [sum, weighted] = plain_sum();
    return std::isnormal(sum) && std::isnormal(weighted) ? weighted : scaled_sum().value();
}

}  // namespace

std::vector<double> FluidDynamics::compute_pressure_field(const std::vector<double>& velocity_magnitude,
                                                          double rho_ae, double P_infinity) {
    return bernoulli_field(velocity_magnitude, rho_ae, P_infinity);
}

std::vector<double> FluidDynamics::compute_velocity_magnitude(const std::vector<Vec3>& velocity) {
    std::vector<double> magnitude;
    magnitude.reserve(velocity.size());
    for (const Vec3& v : velocity) {
        magnitude.push_back(norm_past_range(v));
    }
    return magnitude;
}

void FluidDynamics::evolve_positions_euler(std::vector<Vec3>& positions, const std::vector<Vec3>& velocity,
                                           double dt) {
    require_partner_length(positions, velocity, "positions", "velocity");
    for (std::size_t i = 0; i < positions.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            positions[i][k] = velocity[i][k] * dt + positions[i][k];
        }
    }
}

Vec3 FluidDynamics::compute_vorticity(const VelocityGradient& grad) {
    return {grad[2][1] - grad[1][2], grad[0][2] - grad[2][0], grad[1][0] - grad[0][1]};
}

double FluidDynamics::swirl_clock_rate(double dv_dx, double du_dy) { return local_rotation_rate(dv_dx, du_dy); }

double FluidDynamics::local_rotation_rate(double dv_dx, double du_dy) {
    // The difference of two rates of about 1e308 keeps its exponent apart.
    return ((ScaledDouble(dv_dx) - du_dy) * 0.5).value();
}

double FluidDynamics::swirl_clock_factor_from_speed(double v_norm, double c) {
    const double plain = 1.0 - (v_norm * v_norm) / (c * c);
    // Near c, or where a square leaves the range, from the exact c² − v².
    const double difference = refine_one_minus_squared_ratio(plain, {&v_norm, 1}, c);
    // std::max returns its first argument when the comparison is false, so a
    // NaN difference (NaN speed, or v = c = 0) gives 0 rather than NaN.
    return std::sqrt(std::max(0.0, difference));
}

double FluidDynamics::vorticity_from_curvature(double V, double R) { return V / R; }

double FluidDynamics::vortex_pressure_drop(double rho, double c) { return 0.5 * rho * c * c; }

double FluidDynamics::vortex_transverse_pressure_diff(double rho, double c) { return 0.25 * rho * c * c; }

double FluidDynamics::swirl_energy(double rho, double omega) { return 0.5 * rho * omega * omega; }

double FluidDynamics::swirl_energy_density_from_speed(double rho, double v_norm) {
    return 0.5 * rho * v_norm * v_norm;
}

double FluidDynamics::swirl_tension_energy_density(double rho, double omega, double ell) {
    // ρ ℓ² ω² keeps its exponents apart: ρ ℓ of 1e300 overflowed before ω of
    // 1e-200 brought it back.
    return (ScaledDouble(0.5) * rho * ell * ell * omega * omega).value();
}

bool FluidDynamics::kairos_energy_trigger(double rho, double omega, double Ce) {
    // Compared with their exponents apart: energies that both overflowed (or
    // both underflowed) compared equal. The sign of the exact difference is
    // the plain comparison wherever neither left the range.
    const ScaledDouble swirl = ScaledDouble(0.5) * rho * omega * omega;
    const ScaledDouble threshold = ScaledDouble(0.5) * rho * Ce * Ce;
    return (swirl - threshold).mantissa() > 0.0;
}

double FluidDynamics::compute_helicity(const std::vector<Vec3>& velocity, const std::vector<Vec3>& vorticity,
                                       double dV) {
    require_partner_length(velocity, vorticity, "velocity", "vorticity");
    return sum_past_range(
        [&] {
            double sum = 0.0;
            for (std::size_t i = 0; i < velocity.size(); ++i) {
                sum += v_dot(velocity[i], vorticity[i]);
            }
            return std::pair{sum, dV * sum};
        },
        [&] {
            ScaledDouble sum = 0.0;
            for (std::size_t i = 0; i < velocity.size(); ++i) {
                sum = sum + scaled_dot(velocity[i], vorticity[i]);
            }
            return ScaledDouble(dV) * sum;
        });
}

double FluidDynamics::potential_vorticity(double fa, double zeta_r, double h) {
    return ((ScaledDouble(fa) + zeta_r) / h).value();
}

bool FluidDynamics::is_incompressible(const Vec3& dudx, const Vec3& dvdy, const Vec3& dwdz) {
    return std::abs(dudx[0] + dvdy[1] + dwdz[2]) < 1e-8;
}

double FluidDynamics::circulation_surface_integral(const std::vector<Vec3>& omega_field,
                                                   const std::vector<Vec3>& dA_field) {
    require_partner_length(omega_field, dA_field, "omega_field", "dA_field");
    return sum_past_range(
        [&] {
            double sum = 0.0;
            for (std::size_t i = 0; i < omega_field.size(); ++i) {
                sum += v_dot(omega_field[i], dA_field[i]);
            }
            return std::pair{sum, sum};
        },
        [&] {
            ScaledDouble sum = 0.0;
            for (std::size_t i = 0; i < omega_field.size(); ++i) {
                sum = sum + scaled_dot(omega_field[i], dA_field[i]);
            }
            return sum;
        });
}

double FluidDynamics::enstrophy(const std::vector<double>& omega_squared, const std::vector<double>& ds_area) {
    require_partner_length(omega_squared, ds_area, "omega_squared", "ds_area");
    return sum_past_range(
        [&] {
            double sum = 0.0;
            for (std::size_t i = 0; i < omega_squared.size(); ++i) {
                sum += omega_squared[i] * ds_area[i];
            }
            return std::pair{sum, sum};
        },
        [&] {
            ScaledDouble sum = 0.0;
            for (std::size_t i = 0; i < omega_squared.size(); ++i) {
                sum = sum + ScaledDouble(omega_squared[i]) * ds_area[i];
            }
            return sum;
        });
}

std::vector<double> FluidDynamics::compute_bernoulli_pressure(const std::vector<double>& velocity_magnitude,
                                                              double rho, double p_inf) {
    return bernoulli_field(velocity_magnitude, rho, p_inf);
}

VectorGrid2D FluidDynamics::pressure_gradient(const ScalarGrid2D& pressure_field, double dx, double dy) {
    if (pressure_field.empty()) {
        return {};
    }
    const std::size_t nx = pressure_field.size();
    const std::size_t ny = pressure_field.front().size();
    for (const auto& row : pressure_field) {
        if (row.size() != ny) {
            throw std::invalid_argument("pressure_field rows must all have the length of the first row.");
        }
    }
    VectorGrid2D force(nx, std::vector<Vec3>(ny, Vec3{0.0, 0.0, 0.0}));
    if (nx < 2 || ny < 2) {
        return force;
    }
    for (std::size_t i = 0; i < nx; ++i) {
        const AxisStencil along_x = axis_stencil(i, nx);
        const auto& row = pressure_field[i];
        for (std::size_t j = 0; j < ny; ++j) {
            const AxisStencil along_y = axis_stencil(j, ny);
            const double d_x = axis_derivative(pressure_field[along_x.lower][j], pressure_field[along_x.upper][j],
                                               dx, along_x.central);
            const double d_y = axis_derivative(row[along_y.lower], row[along_y.upper], dy, along_y.central);
            force[i][j] = {-d_x, -d_y, 0.0};
        }
    }
    return force;
}

double FluidDynamics::laplacian_phi(double d2phidx2, double d2phidy2, double d2phidz2) {
    return (ScaledDouble(d2phidx2) + d2phidy2 + d2phidz2).value();
}

Vec3 FluidDynamics::grad_phi(const Vec3& phi_grad) { return phi_grad; }

double FluidDynamics::bernoulli_pressure_potential(double velocity_squared, double V) {
    return 0.5 * velocity_squared - V;
}

double FluidDynamics::compute_kinetic_energy(const std::vector<Vec3>& velocity, double rho_ae) {
    return sum_past_range(
        [&] {
            double sum = 0.0;
            for (const Vec3& v : velocity) {
                sum += v_dot(v, v);
            }
            return std::pair{sum, 0.5 * rho_ae * sum};
        },
        [&] {
            ScaledDouble sum = 0.0;
            for (const Vec3& v : velocity) {
                sum = sum + scaled_dot(v, v);
            }
            return ScaledDouble(0.5) * rho_ae * sum;
        });
}

// The dimensionless numbers and the mass keep their products' exponents
// apart: ω d of 1e300 gave a Rossby number of 0 for 5e-101.
double FluidDynamics::rossby_number(double U, double omega, double d) {
    return (ScaledDouble(U) / ((ScaledDouble(omega) + omega) * d)).value();
}

double FluidDynamics::ekman_number(double nu, double omega, double H) {
    return (ScaledDouble(nu) / (ScaledDouble(omega) * H * H)).value();
}

double FluidDynamics::cylinder_mass(double rho, double R, double H) {
    return (ScaledDouble(rho) * kPi * R * R * H).value();
}

double FluidDynamics::cylinder_inertia(double mass, double R) { return 0.5 * mass * R * R; }

double FluidDynamics::torque(double inertia, double alpha) { return inertia * alpha; }

}  // namespace zuv
