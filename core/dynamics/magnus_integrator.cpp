#include "core/dynamics/magnus_integrator.hpp"

#include <cmath>
#include <cstddef>

#include "core/common/vec3.hpp"

MagnusBernoulliIntegrator::MagnusBernoulliIntegrator(double rho_f, double v_swirl, double r_c, double Gamma)
    : rho_f_(rho_f), v_swirl_(v_swirl), r_c_(r_c), Gamma_(Gamma) {}

MagnusBernoulliIntegrator::Vector MagnusBernoulliIntegrator::compute_magnus_force(
    const Vector& tangent, const Vector& normal, double curvature_radius, const Vector& v_knot,
    const Vector& v_bg) const {
    const Vector transverse = zuv::v_cross(tangent, zuv::v_sub(v_knot, v_bg));
    Vector curvature{0.0, 0.0, 0.0};
    // Written as "greater than" so a NaN radius drops the term as well.
    if (curvature_radius > 1e-30) {
        curvature = {normal[0] / curvature_radius, normal[1] / curvature_radius, normal[2] / curvature_radius};
    }
    const double scale = rho_f_ * Gamma_;
    Vector force{};
    for (std::size_t k = 0; k < 3; ++k) {
        force[k] = scale * (transverse[k] + curvature[k]);
    }
    return force;
}

MagnusBernoulliIntegrator::Vector MagnusBernoulliIntegrator::compute_swirl_coulomb_accel(
    const Vector& eval_pos, const Vector& source_pos) const {
    const Vector r = zuv::v_sub(eval_pos, source_pos);
    const double d = zuv::v_norm(r);
    if (d < 1e-30) {
        return {0.0, 0.0, 0.0};
    }
    const double exponent = (d / r_c_) * -2.0;
    // exp underflows to subnormals and zero below about −708; the cut at −700
    // keeps the result normal or exactly zero.
    if (exponent < -700.0) {
        return {0.0, 0.0, 0.0};
    }
    const double scale = -(v_swirl_ * v_swirl_ / d) * std::exp(exponent);
    return {scale * r[0] / d, scale * r[1] / d, scale * r[2] / d};
}
