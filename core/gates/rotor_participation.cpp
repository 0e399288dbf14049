#include "core/gates/rotor_participation.hpp"

#include <cmath>
#include <limits>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Plain comparisons, so a NaN argument fails them.
bool both_positive(double a, double b) {
    return a > 0.0 && b > 0.0;
}

}  // namespace

double RotorParticipationAPI::j_omega_rot(double radius, double density) noexcept {
    // radius^2 keeps its exponent apart (a core of 1e-226 at a density of 1e288).
    return both_positive(radius, density) ? (ScaledDouble(kPi) * (ScaledDouble(radius) * radius) * density).value()
                                          : kNaN;
}

double RotorParticipationAPI::phi_dyn_ref(double reference_density, double core_density) noexcept {
    return both_positive(reference_density, core_density) ? reference_density / (kPi * core_density) : kNaN;
}

double RotorParticipationAPI::ell_rho_eq_ref(double line_inertia, double reference_density) noexcept {
    // The quotient under the root left the range where the length does not.
    return both_positive(line_inertia, reference_density)
               ? sqrt(ScaledDouble(line_inertia) / reference_density).value()
               : kNaN;
}

double RotorParticipationAPI::c_omega_equals_v_swirl(double v_swirl) noexcept {
    return v_swirl;
}

RotorParticipationResult RotorParticipationAPI::evaluate(double r_c, double rho_horn, double rho_ref,
                                                         double v_swirl) noexcept {
    RotorParticipationResult result;
    result.j_omega_rot = j_omega_rot(r_c, rho_horn);
    result.phi_dyn_ref = phi_dyn_ref(rho_ref, rho_horn);
    result.ell_rho_eq_ref = ell_rho_eq_ref(result.j_omega_rot, rho_ref);
    result.c_omega = c_omega_equals_v_swirl(v_swirl);
    return result;
}

WaveModeClass RotorParticipationAPI::classify_wave_mode(bool linear_twist, bool quadratic_kelvin_bend) noexcept {
    if (linear_twist == quadratic_kelvin_bend) {
        return WaveModeClass::Unknown;
    }
    return linear_twist ? WaveModeClass::LinearTwist : WaveModeClass::QuadraticKelvinBend;
}

}  // namespace zuv
