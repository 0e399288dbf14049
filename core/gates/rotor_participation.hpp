// Reference quantities of a core taking part in the dynamics as a rotor: its
// rotational line inertia J_omega = pi r_c^2 rho (kg/m), the dynamic
// participation ratio of a reference density to the core density, and the
// length at which J_omega equals the reference density times a squared
// length. SI units; every formula gives NaN unless its inputs are positive.
#pragma once

#include <cstdint>

namespace zuv {

enum class WaveModeClass : std::int32_t {
    LinearTwist = 0,
    QuadraticKelvinBend = 1,
    Unknown = 2,
};

struct RotorParticipationResult {
    double j_omega_rot = 0.0;     // kg/m
    double phi_dyn_ref = 0.0;     // dimensionless
    double ell_rho_eq_ref = 0.0;  // m
    double c_omega = 0.0;         // m/s, the swirl speed
};

class RotorParticipationAPI {
public:
    RotorParticipationAPI() = delete;

    // The canonical core: radius (m), horn density (kg/m^3), reference
    // density (kg/m^3) and swirl speed (m/s).
    static constexpr double kDefaultCoreRadius = 1.40897017e-15;
    static constexpr double kDefaultHornDensity = 3.8934358266918687e18;
    static constexpr double kDefaultReferenceDensity = 7e-7;
    static constexpr double kDefaultSwirlSpeed = 1093845.63;

    // pi radius^2 density.
    static double j_omega_rot(double radius, double density) noexcept;
    // reference density / (pi core density).
    static double phi_dyn_ref(double reference_density, double core_density) noexcept;
    // sqrt(line inertia / reference density).
    static double ell_rho_eq_ref(double line_inertia, double reference_density) noexcept;
    // The rotor's characteristic speed is the swirl speed, unchecked.
    static double c_omega_equals_v_swirl(double v_swirl) noexcept;

    static RotorParticipationResult evaluate(double r_c, double rho_horn, double rho_ref, double v_swirl) noexcept;

    // LinearTwist for (true, false), QuadraticKelvinBend for (false, true),
    // Unknown when both or neither flag is set.
    static WaveModeClass classify_wave_mode(bool linear_twist, bool quadratic_kelvin_bend) noexcept;
};

}  // namespace zuv
