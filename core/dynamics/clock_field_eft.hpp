// Closed-form relations of an effective field theory of a unit timelike clock
// field with couplings c1 and c3 (c13 = c1 + c3): the tensor-mode speed
// c/sqrt(1 − c13), its offset from the speed of light and the bound the
// gravitational-wave event GW170817 puts on it, the Poisson source and the
// unit timelike vector of a gradient in Minkowski space, signature (−,+,+,+).
//
// Checks throw std::invalid_argument before anything is computed; each is a
// comparison a NaN passes, so NaN arguments give NaN results (and false from
// satisfies_gw170817).
#pragma once

#include <array>

namespace zuv {

struct ClockSectorConstraints {
    double c13 = 0.0;
    // In units of the speed of light: 1/sqrt(1 − c13).
    double tensor_speed = 1.0;
    // tensor_speed − 1.
    double tensor_speed_fractional_offset = 0.0;
    // Whether the offset lies within the tolerance.
    bool gw170817_ok = true;
};

class ClockFieldEFT {
public:
    ClockFieldEFT() = delete;

    static double c13(double c1, double c3);

    // c / sqrt(1 − c13), in the unit of c. Throws "c must be positive." for
    // c ≤ 0, then "Require 1 - c13 > 0." for 1 − c13 ≤ 0.
    static double tensor_speed(double c13, double c = 299792458.0);

    // 1/sqrt(1 − c13) − 1. Throws "Require 1 - c13 > 0.".
    static double tensor_speed_fractional_offset(double c13);

    // tolerance ≥ |1/sqrt(1 − c13) − 1|. Throws "tolerance must be
    // non-negative." for tolerance < 0, then "Require 1 - c13 > 0.".
    static bool satisfies_gw170817(double c13, double tolerance = 1e-15);

    // The record for c13 = c1 + c3. The c13 check comes first, so a negative
    // tolerance is reported only for an admissible c13.
    static ClockSectorConstraints constraints(double c1, double c3, double tolerance = 1e-15);

    // rho_matter · (G_eff · 4π). Throws "G_eff must be non-negative." for
    // G_eff < 0.
    static double poisson_source(double rho_matter, double G_eff);

    // −grad_chi.
    static double effective_gravity_from_potential_gradient(double grad_chi);

    // grad_chi · (1/sqrt(n)), n = ((g0² − g1²) − g2²) − g3². Throws "gradient
    // must be timelike in (-,+,+,+) signature." for n ≤ 0.
    static std::array<double, 4> unit_timelike_from_gradient_minkowski(const std::array<double, 4>& grad_chi);
};

}  // namespace zuv
