#include "core/particle/zuv_tension_scales.hpp"

#include <cmath>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "core/particle/formula_guards.hpp"

namespace zuv::particle::scales {

namespace {

constexpr const char* kSpringMessage = "F_swirl_max, r_c, and n must be positive.";

}  // namespace

double F_swirl_max(double hbar, double omega_c, double r_c) {
    return ZUVCanonicalConstants::f_swirl_max(hbar, omega_c, r_c);
}

double F_gr_max(double c, double G) {
    reject_if(any_not_positive(c, G), "c and G must be positive.");
    // c^4 keeps its exponent apart: a c of 1e100 overflowed it where the
    // force is an ordinary double (std::pow's bits wherever it does not).
    return (pow_half_integer(c, 4.0) / (ScaledDouble(4.0) * G)).value();
}

double gravitational_fine_structure(double G, double m_e, double hbar, double c) {
    reject_if(any_not_positive(G, m_e, hbar, c), "arguments must be positive.");
    // m_e^2 and hbar c keep their exponents apart (a mass of 1e-151 squared to 0).
    return ((ScaledDouble(G) * (ScaledDouble(m_e) * m_e)) / (ScaledDouble(hbar) * c)).value();
}

double tension_ratio_from_couplings(double alpha_g, double alpha) {
    reject_if(alpha <= 0.0, "alpha must be positive.");
    return 4.0 * alpha_g / alpha;
}

double coulomb_force_at_core(double e_charge, double epsilon_0, double r_c) {
    reject_if(any_not_positive(epsilon_0, r_c), "epsilon_0 and r_c must be positive.");
    const ScaledDouble denominator = ScaledDouble(kFourPi) * epsilon_0 * (ScaledDouble(r_c) * r_c);
    return ((ScaledDouble(e_charge) * e_charge) / denominator).value();
}

double electron_spring_constant(double F_swirl_max, double r_c, double n) {
    reject_if(any_not_positive(F_swirl_max, r_c, n), kSpringMessage);
    return (ScaledDouble(F_swirl_max) / (ScaledDouble(r_c) * n)).value();
}

double electron_spring_frequency(double F_swirl_max, double r_c, double m_e, double n) {
    reject_if(m_e <= 0.0, "m_e must be positive.");
    reject_if(any_not_positive(F_swirl_max, r_c, n), kSpringMessage);
    // The spring constant keeps its exponent apart until the root.
    return sqrt(ScaledDouble(F_swirl_max) / (ScaledDouble(r_c) * n) / m_e).value();
}

double electron_spring_energy(double F_swirl_max, double r_c, double n) {
    // n r_c and r_c n are the same IEEE product, so this is k 0.5 r_c r_c
    // with k exactly the spring constant above.
    reject_if(any_not_positive(F_swirl_max, r_c, n), kSpringMessage);
    return (ScaledDouble(F_swirl_max) / (ScaledDouble(r_c) * n) * 0.5 * r_c * r_c).value();
}

double rydberg_from_zuv(double v_swirl, double r_c, double c) {
    return ZUVCanonicalConstants::rydberg_zuv(v_swirl, r_c, c);
}

double swirl_impedance(double P_K, double v_K) {
    reject_if(v_K <= 0.0, "v_K must be positive.");
    return P_K / v_K;
}

double dimensionless_stiffness_ratio(double P_K, double V_K, double hbar, double omega) {
    reject_if(V_K < 0.0 || any_not_positive(hbar, omega),
              "V_K must be non-negative; hbar and omega must be positive.");
    return ((ScaledDouble(P_K) * V_K) / (ScaledDouble(hbar) * omega)).value();
}

}  // namespace zuv::particle::scales
