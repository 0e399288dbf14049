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

// pi radius^2 density, NaN unless both are positive. radius^2 keeps its
// exponent apart (a core of 1e-226 at a density of 1e288).
ScaledDouble line_inertia(double radius, double density) {
    return both_positive(radius, density) ? ScaledDouble(kPi) * (ScaledDouble(radius) * radius) * density
                                          : ScaledDouble(kNaN);
}

// sqrt(line_inertia / reference_density), NaN unless both are positive. The
// quotient under the root left the range where the length does not.
ScaledDouble equal_inertia_length(ScaledDouble inertia, double reference_density) {
    return inertia.mantissa() > 0.0 && reference_density > 0.0 ? sqrt(inertia / reference_density)
                                                                : ScaledDouble(kNaN);
}

}  // namespace

double RotorParticipationAPI::j_omega_rot(double radius, double density) noexcept {
    return line_inertia(radius, density).value();
}

double RotorParticipationAPI::phi_dyn_ref(double reference_density, double core_density) noexcept {
    return both_positive(reference_density, core_density) ? reference_density / (kPi * core_density) : kNaN;
}

double RotorParticipationAPI::ell_rho_eq_ref(double line_inertia, double reference_density) noexcept {
    return equal_inertia_length(line_inertia, reference_density).value();
}

double RotorParticipationAPI::c_omega_equals_v_swirl(double v_swirl) noexcept {
    return v_swirl;
}

RotorParticipationResult RotorParticipationAPI::evaluate(double r_c, double rho_horn, double rho_ref,
                                                         double v_swirl) noexcept {
    RotorParticipationResult result;
    // The length is taken from the inertia with its exponent, not from the
    // rounded field: a core scaled by 2^600 overflowed the inertia (2^1200)
    // and gave the length inf for 2.4e178, one scaled by 2^-600 NaN.
    const ScaledDouble inertia = line_inertia(r_c, rho_horn);
    result.j_omega_rot = inertia.value();
    result.phi_dyn_ref = phi_dyn_ref(rho_ref, rho_horn);
    result.ell_rho_eq_ref = equal_inertia_length(inertia, rho_ref).value();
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
