/*
 * Formulas of vorticity dynamics: the scalar z-vorticity of 2D flows and of two simple flows, a
 * vorticity field by central differences on a grid, and vector right-hand sides for a rotating
 * frame, Crocco's relation and the vorticity equation. The vector formulas carry products and
 * quotients as ScaledDouble or ScaledVec3 and turn each component into a plain double only once it
 * is complete. The VorticityDynamics static members forward one for one to the namespace
 * functions, so both paths give the same bits. compute_vorticity_rhs uses the same scaled
 * baroclinic term as baroclinic_term but adds it before converting.
 */
#include "core/dynamics/vorticity_dynamics.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/common/difference_quotient.hpp"
#include "core/common/scaled_vec3.hpp"

namespace zuv::continuum::vorticity {

// dv/dx − du/dy, the z component of the curl of a planar velocity.
double local_circulation_density(double dv_dx, double du_dy) { return dv_dx - du_dy; }

// Solid-body rotation at angular rate ω has vorticity 2ω: ω = 3 gives 6.
double solid_body_rotation_vorticity(double omega) { return omega + omega; }

// Shear flow u = α·y has du/dy = α and no dv/dx, so vorticity −α.
double couette_vorticity(double alpha) { return -alpha; }

// The vorticity argument is ignored; each component is the pressure-gradient component over rho,
// so rho = 0 gives infinities or NaN.
Vec3 crocco_relation(const Vec3& /*vorticity*/, double rho, const Vec3& pressure_gradient) {
    return {pressure_gradient[0] / rho, pressure_gradient[1] / rho, pressure_gradient[2] / rho};
}

std::vector<double> compute_vorticity2D(const std::vector<double>& u, const std::vector<double>& v, int nx, int ny,
                                        double dx, double dy) {
    // Every size is settled before the result is allocated, so the allocation
    // never exceeds what the caller's fields already hold.
    if (nx < 0 || ny < 0) {
        throw std::invalid_argument("nx and ny must be non-negative.");
    }
    // Formed in 64 bits so that nx·ny cannot wrap before the test: 50000 × 50000 = 2.5e9 is
    // rejected.
    const std::int64_t count = std::int64_t{nx} * std::int64_t{ny};
    if (count > std::int64_t{2147483647}) {
        throw std::invalid_argument("nx*ny must not exceed 2147483647.");
    }
    const auto samples = static_cast<std::size_t>(count);
    if (u.size() < samples || v.size() < samples) {
        throw std::invalid_argument("u and v must hold at least nx*ny values.");
    }
    std::vector<double> omega(samples, 0.0);
    // A grid narrower than 3 in either direction has no interior point, so every value stays 0.
    if (nx < 3 || ny < 3) {
        return omega;
    }
    const auto row = static_cast<std::size_t>(nx);
    const double two_dx = dx + dx;
    const double two_dy = dy + dy;
    // Only interior points are written, so boundary rows and columns stay 0. Storage is row-major
    // with index j·nx + i: for nx = 4, point (1, 1) is k = 5, its x neighbours 4 and 6, its y
    // neighbours 1 and 9.
    for (std::size_t j = 1; j + 1 < static_cast<std::size_t>(ny); ++j) {
        for (std::size_t i = 1; i + 1 < row; ++i) {
            const std::size_t k = j * row + i;
            omega[k] = central_difference(v[k - 1], v[k + 1], dx, two_dx) -
                       central_difference(u[k - row], u[k + row], dy, two_dy);
        }
    }
    return omega;
}

// The vector formulas below keep their exponents apart (scaled_vec3.hpp):
// the cross product of two vectors of 1e200, or ρ² of 1e-200, left the range
// while the result did not. Their bits are the plain formula's elsewhere.
Vec3 rotating_frame_rhs(const Vec3& velocity, const Vec3& /*vorticity*/, const Vec3& grad_phi, const Vec3& grad_p,
                        const Vec3& omega, double rho) {
    // Ω × u kept scaled: two factors of 1e200 give a product outside the double range.
    const ScaledVec3 coriolis = scaled_cross(omega, velocity);
    Vec3 rhs{};
    for (std::size_t k = 0; k < 3; ++k) {
        // −2 Ω×u − ∇φ − ∇p/ρ, grouped left to right as written.
        rhs[k] = ((ScaledDouble(-2.0) * coriolis[k] - grad_phi[k]) - ScaledDouble(grad_p[k]) / rho).value();
    }
    return rhs;
}

Vec3 crocco_gradient(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi, const Vec3& grad_p,
                     double rho) {
    // Lamb vector ω × u, kept scaled.
    const ScaledVec3 lamb = scaled_cross(vorticity, velocity);
    Vec3 gradient{};
    for (std::size_t k = 0; k < 3; ++k) {
        // ∇p/ρ + (ρ (ω × u) + ∇φ), in that grouping.
        gradient[k] = (ScaledDouble(grad_p[k]) / rho + (ScaledDouble(rho) * lamb[k] + grad_phi[k])).value();
    }
    return gradient;
}

namespace {

// (∇ρ × ∇p) / ρ², with ρ² formed scaled so that ρ of 1e-200 does not underflow to a zero divisor.
ScaledVec3 scaled_baroclinic_term(const Vec3& grad_rho, const Vec3& grad_p, double rho) {
    const ScaledVec3 torque = scaled_cross(grad_rho, grad_p);
    const ScaledDouble rho_squared = ScaledDouble(rho) * rho;
    return {torque[0] / rho_squared, torque[1] / rho_squared, torque[2] / rho_squared};
}

}  // namespace

Vec3 baroclinic_term(const Vec3& grad_rho, const Vec3& grad_p, double rho) {
    return values_of(scaled_baroclinic_term(grad_rho, grad_p, rho));
}

Vec3 compute_vorticity_rhs(const Vec3& omega, const VelocityGradient& grad_u, double div_u, const Vec3& grad_rho,
                           const Vec3& grad_p, double rho) {
    const ScaledVec3 baroclinic = scaled_baroclinic_term(grad_rho, grad_p, rho);
    Vec3 rhs{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Row i of the velocity gradient dotted with ω: the stretching term (ω·∇)u in that
        // component.
        const ScaledDouble stretching = scaled_dot(grad_u[i], omega);
        // (stretching − (∇·u) ω_i) + baroclinic, converted to a double only at the end.
        rhs[i] = ((stretching - ScaledDouble(div_u) * omega[i]) + baroclinic[i]).value();
    }
    return rhs;
}

}  // namespace zuv::continuum::vorticity

namespace zuv {

namespace formulas = continuum::vorticity;

// Same formula as local_circulation_density under a second name.
double VorticityDynamics::vorticity_z_2D(double dv_dx, double du_dy) {
    return formulas::local_circulation_density(dv_dx, du_dy);
}

double VorticityDynamics::local_circulation_density(double dv_dx, double du_dy) {
    return formulas::local_circulation_density(dv_dx, du_dy);
}

double VorticityDynamics::solid_body_rotation_vorticity(double omega) {
    return formulas::solid_body_rotation_vorticity(omega);
}

double VorticityDynamics::couette_vorticity(double alpha) { return formulas::couette_vorticity(alpha); }

Vec3 VorticityDynamics::crocco_relation(const Vec3& vorticity, double rho, const Vec3& pressure_gradient) {
    return formulas::crocco_relation(vorticity, rho, pressure_gradient);
}

std::vector<double> VorticityDynamics::compute_vorticity2D(const std::vector<double>& u, const std::vector<double>& v,
                                                           int nx, int ny, double dx, double dy) {
    return formulas::compute_vorticity2D(u, v, nx, ny, dx, dy);
}

Vec3 VorticityDynamics::rotating_frame_rhs(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi,
                                           const Vec3& grad_p, const Vec3& omega, double rho) {
    return formulas::rotating_frame_rhs(velocity, vorticity, grad_phi, grad_p, omega, rho);
}

Vec3 VorticityDynamics::crocco_gradient(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi,
                                        const Vec3& grad_p, double rho) {
    return formulas::crocco_gradient(velocity, vorticity, grad_phi, grad_p, rho);
}

Vec3 VorticityDynamics::baroclinic_term(const Vec3& grad_rho, const Vec3& grad_p, double rho) {
    return formulas::baroclinic_term(grad_rho, grad_p, rho);
}

Vec3 VorticityDynamics::compute_vorticity_rhs(const Vec3& omega, const VelocityGradient& grad_u, double div_u,
                                              const Vec3& grad_rho, const Vec3& grad_p, double rho) {
    return formulas::compute_vorticity_rhs(omega, grad_u, div_u, grad_rho, grad_p, rho);
}

}  // namespace zuv
