#include "core/dynamics/magnus_integrator.hpp"

#include <cmath>
#include <cstddef>

#include "core/common/scaled_vec3.hpp"
#include "core/common/vec3.hpp"

MagnusBernoulliIntegrator::MagnusBernoulliIntegrator(double rho_f, double v_swirl, double r_c, double Gamma)
    : rho_f_(rho_f), v_swirl_(v_swirl), r_c_(r_c), Gamma_(Gamma) {}

MagnusBernoulliIntegrator::Vector MagnusBernoulliIntegrator::compute_magnus_force(
    const Vector& tangent, const Vector& normal, double curvature_radius, const Vector& v_knot,
    const Vector& v_bg) const {
    // The products keep their exponents apart (the plain bits wherever none
    // left the range): a tangent and a speed of 1e200 crossed to inf, and
    // ρ Γ of 1e300 overflowed, while the force was an ordinary number.
    const zuv::ScaledVec3 transverse = zuv::scaled_cross(tangent, zuv::v_sub(v_knot, v_bg));
    zuv::ScaledVec3 curvature{0.0, 0.0, 0.0};
    // Written as "greater than" so a NaN radius drops the term as well.
    if (curvature_radius > 1e-30) {
        for (std::size_t k = 0; k < 3; ++k) {
            curvature[k] = zuv::ScaledDouble(normal[k]) / curvature_radius;
        }
    }
    const zuv::ScaledDouble scale = zuv::ScaledDouble(rho_f_) * Gamma_;
    Vector force{};
    for (std::size_t k = 0; k < 3; ++k) {
        force[k] = (scale * (transverse[k] + curvature[k])).value();
    }
    return force;
}

MagnusBernoulliIntegrator::Vector MagnusBernoulliIntegrator::compute_swirl_coulomb_accel(
    const Vector& eval_pos, const Vector& source_pos) const {
    const Vector r = zuv::v_sub(eval_pos, source_pos);
    // |r| past the squares' range: points 1e160 apart gave d = inf and zero.
    const double d = zuv::norm_past_range(r);
    if (d < 1e-30) {
        return {0.0, 0.0, 0.0};
    }
    const double exponent = (d / r_c_) * -2.0;
    // exp underflows to subnormals and zero below about −708; the cut at −700
    // keeps the result normal or exactly zero.
    if (exponent < -700.0) {
        return {0.0, 0.0, 0.0};
    }
    // v² / d keeps its exponent apart: a swirl speed of 1e160 overflowed.
    const zuv::ScaledDouble scale = -(zuv::ScaledDouble(v_swirl_) * v_swirl_ / d) * std::exp(exponent);
    return {(scale * r[0] / d).value(), (scale * r[1] / d).value(), (scale * r[2] / d).value()};
}
