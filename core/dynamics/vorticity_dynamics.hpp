// Closed-form vorticity formulas: the vorticity of a sampled 2-D velocity
// field, circulation density, solid-body and Couette vorticity, Crocco's
// relation and gradient, the rotating-frame momentum right-hand side, the
// baroclinic torque and the vorticity transport right-hand side.
//
// a × b is zuv::v_cross. Nothing is checked but the grid sizes of
// compute_vorticity2D; rho = 0 or a zero spacing gives IEEE infinities/NaNs.
#pragma once

#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/fluid_dynamics.hpp"

namespace zuv::continuum::vorticity {

// dv_dx − du_dy.
double local_circulation_density(double dv_dx, double du_dy);
// omega + omega.
double solid_body_rotation_vorticity(double omega);
// −alpha.
double couette_vorticity(double alpha);
// pressure_gradient / rho per component; `vorticity` is accepted and not read.
Vec3 crocco_relation(const Vec3& vorticity, double rho, const Vec3& pressure_gradient);
// ∂v/∂x − ∂u/∂y by central differences on the interior of an nx × ny grid
// (flat index j*nx + i, x fastest), the border left 0.0; nx or ny below 3
// gives all zeros. Throws std::invalid_argument, before allocating, for a
// negative nx or ny, nx*ny above 2147483647, or u or v shorter than nx*ny.
std::vector<double> compute_vorticity2D(const std::vector<double>& u, const std::vector<double>& v, int nx, int ny,
                                        double dx, double dy);
// (−2 (omega × velocity) − grad_phi) − grad_p / rho; `vorticity` not read.
Vec3 rotating_frame_rhs(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi, const Vec3& grad_p,
                        const Vec3& omega, double rho);
// grad_p / rho + (rho (vorticity × velocity) + grad_phi).
Vec3 crocco_gradient(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi, const Vec3& grad_p,
                     double rho);
// (grad_rho × grad_p) / (rho rho).
Vec3 baroclinic_term(const Vec3& grad_rho, const Vec3& grad_p, double rho);
// (S − div_u omega) + baroclinic_term, S_i = (g[i][0] w0 + g[i][1] w1) + g[i][2] w2.
Vec3 compute_vorticity_rhs(const Vec3& omega, const VelocityGradient& grad_u, double div_u, const Vec3& grad_rho,
                           const Vec3& grad_p, double rho);

}  // namespace zuv::continuum::vorticity

namespace zuv {

// The namespace formulas as static members, for callers that take a class.
class VorticityDynamics {
public:
    VorticityDynamics() = delete;

    static double vorticity_z_2D(double dv_dx, double du_dy);
    static double local_circulation_density(double dv_dx, double du_dy);
    static double solid_body_rotation_vorticity(double omega);
    static double couette_vorticity(double alpha);
    static Vec3 crocco_relation(const Vec3& vorticity, double rho, const Vec3& pressure_gradient);
    static std::vector<double> compute_vorticity2D(const std::vector<double>& u, const std::vector<double>& v, int nx,
                                                   int ny, double dx, double dy);
    static Vec3 rotating_frame_rhs(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi,
                                   const Vec3& grad_p, const Vec3& omega, double rho);
    static Vec3 crocco_gradient(const Vec3& velocity, const Vec3& vorticity, const Vec3& grad_phi,
                                const Vec3& grad_p, double rho);
    static Vec3 baroclinic_term(const Vec3& grad_rho, const Vec3& grad_p, double rho);
    static Vec3 compute_vorticity_rhs(const Vec3& omega, const VelocityGradient& grad_u, double div_u,
                                      const Vec3& grad_rho, const Vec3& grad_p, double rho);
};

}  // namespace zuv
