#include "core/dynamics/zuv_gravity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"
#include "core/common/scaled_vec3.hpp"

namespace zuv {

namespace {

double squared_norm(const Vec3& v) { return (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]; }

void require_positive_core_radius(double r_c) {
    if (r_c <= 0.0) {
        throw std::invalid_argument("r_c must be positive.");
    }
}

}  // namespace

std::vector<double> ZUVGravity::compute_beltrami_shear(const std::vector<Vec3>& B_field,
                                                       const std::vector<Vec3>& Curl_B) {
    if (B_field.size() != Curl_B.size()) {
        throw std::invalid_argument("B_field and Curl_B must have the same size.");
    }
    std::vector<double> shear(B_field.size());
    for (std::size_t i = 0; i < B_field.size(); ++i) {
        // The plain bits where |B × curl B|² is a normal double; else with the
        // exponents apart (fields of 1e160 gave inf, of 1e-90 gave 0).
        const double plain = squared_norm(v_cross(B_field[i], Curl_B[i]));
        if (std::isnormal(plain)) {
            shear[i] = std::sqrt(plain);
            continue;
        }
        const ScaledVec3 cross = scaled_cross(B_field[i], Curl_B[i]);
        shear[i] = sqrt((cross[0] * cross[0] + cross[1] * cross[1]) + cross[2] * cross[2]).value();
    }
    return shear;
}

std::vector<double> ZUVGravity::compute_gravity_dilation(const std::vector<Vec3>& B_field, double omega_drive,
                                                         double /*v_swirl*/, double B_saturation) {
    if (B_saturation <= 0.0) {
        throw std::invalid_argument("B_saturation must be positive.");
    }
    const double decades = omega_drive > 0.0 ? std::log10(omega_drive) : 0.0;
    const double inverse_saturation = 1.0 / B_saturation;
    std::vector<double> factor(B_field.size());
    for (std::size_t i = 0; i < B_field.size(); ++i) {
        const double s = (norm_past_range(B_field[i]) * inverse_saturation) * decades;
        // The clamp's arguments in this order let a NaN through (a NaN
        // B_saturation or field value gives NaN, not a clamped number).
        factor[i] = std::min(std::max(1.0 - s * s, 0.0), 1.0);
    }
    return factor;
}

std::vector<double> ZUVGravity::compute_helicity_density(const std::vector<Vec3>& A_field,
                                                         const std::vector<Vec3>& B_field) {
    if (A_field.size() != B_field.size()) {
        throw std::invalid_argument("A_field and B_field must have the same size.");
    }
    std::vector<double> density(A_field.size());
    for (std::size_t i = 0; i < A_field.size(); ++i) {
        const Vec3& a = A_field[i];
        const Vec3& b = B_field[i];
        density[i] = dot_past_range(a, b).value();
    }
    return density;
}

std::vector<double> ZUVGravity::compute_swirl_coulomb_potential(const std::vector<double>& radii, double Lambda,
                                                                double r_c) {
    require_positive_core_radius(r_c);
    // r² + r_c² keeps its exponent apart: radii of 1e200 gave 0 or NaN.
    const ScaledDouble core_squared = ScaledDouble(r_c) * r_c;
    std::vector<double> potential(radii.size());
    for (std::size_t i = 0; i < radii.size(); ++i) {
        potential[i] = (-ScaledDouble(Lambda) / sqrt(ScaledDouble(radii[i]) * radii[i] + core_squared)).value();
    }
    return potential;
}

std::vector<double> ZUVGravity::compute_swirl_coulomb_force(const std::vector<double>& radii, double Lambda,
                                                            double r_c) {
    require_positive_core_radius(r_c);
    std::vector<double> force(radii.size());
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const double r = radii[i];
        // (r² + r_c²)^1.5 keeps its exponent apart: it overflowed for radii of
        // 1e103 and underflowed for 1e-103 while the force did not.
        const ScaledDouble denominator = pow_half_integer(ScaledDouble(r) * r + ScaledDouble(r_c) * r_c, 1.5);
        // A NaN radius fails the test and gives 0; a NaN r_c, which the
        // positivity check lets through, leaves every force undefined.
        force[i] = denominator.mantissa() > 0.0 ? ((ScaledDouble(r) * -Lambda) / denominator).value()
                                                : (std::isnan(r_c) ? std::numeric_limits<double>::quiet_NaN() : 0.0);
    }
    return force;
}

double ZUVGravity::compute_G_swirl(double v_swirl, double t_p, double F_max, double r_c, double c) {
    if (F_max <= 0.0 || r_c <= 0.0) {
        throw std::invalid_argument("F_max and r_c must be positive.");
    }
    // c^5 keeps its exponent apart: it overflowed for c of 1e62 (and
    // underflowed for 1e-62) while G did not.
    const ScaledDouble c5 = ScaledDouble(c) * c * c * c * c;
    return ((ScaledDouble(v_swirl) * c5 * t_p * t_p) / (ScaledDouble(2.0) * F_max * r_c * r_c)).value();
}

std::vector<double> swirl_clock_field(const std::vector<Vec3>& v_swirl_field, double c) {
    std::vector<double> clock(v_swirl_field.size());
    for (std::size_t i = 0; i < v_swirl_field.size(); ++i) {
        const double plain = 1.0 - squared_norm(v_swirl_field[i]) / (c * c);
        // Near c, or where a square leaves the range, from the exact c² − |v|².
        const double difference = refine_one_minus_squared_ratio(plain, v_swirl_field[i], c);
        // max(x, 0) keeps a NaN x, where max(0, x) would turn it into 0.
        clock[i] = std::sqrt(std::max(difference, 0.0));
    }
    return clock;
}

std::vector<double> swirl_energy_density_field(const std::vector<Vec3>& v_field, double rho_f) {
    std::vector<double> density(v_field.size());
    for (std::size_t i = 0; i < v_field.size(); ++i) {
        // The plain bits where |v|² and the density are normal doubles; else
        // with the exponents apart (speeds of 1e-160 squared to subnormals).
        const double speed_squared = squared_norm(v_field[i]);
        const double plain = speed_squared * (rho_f * 0.5);
        density[i] = std::isnormal(speed_squared) && std::isnormal(plain)
                         ? plain
                         : (scaled_dot(v_field[i], v_field[i]) * (rho_f * 0.5)).value();
    }
    return density;
}

}  // namespace zuv
