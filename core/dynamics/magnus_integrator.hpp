// Magnus–curvature force on a vortex segment and the swirl–Coulomb
// acceleration a source point exerts at an evaluation point, for four fixed
// model constants. Kept in the global namespace, where its callers look for it.
#pragma once

#include <array>

class MagnusBernoulliIntegrator {
public:
    using Vector = std::array<double, 3>;

    // Stored as given, never validated.
    MagnusBernoulliIntegrator(double rho_f, double v_swirl, double r_c, double Gamma);

    // rho_f Gamma (tangent × (v_knot − v_bg) + normal / curvature_radius); the
    // curvature term is dropped unless curvature_radius > 1e-30 (so also for
    // zero, negative and NaN radii). Tangent and normal are used as passed.
    Vector compute_magnus_force(const Vector& tangent, const Vector& normal, double curvature_radius,
                                const Vector& v_knot, const Vector& v_bg) const;

    // Magnitude (v_swirl² / d) exp(−2 d / r_c) along r = eval_pos − source_pos,
    // pointing towards the source; zero when d < 1e-30 or the exponent is below
    // −700 (which includes r_c = 0).
    Vector compute_swirl_coulomb_accel(const Vector& eval_pos, const Vector& source_pos) const;

private:
    double rho_f_;
    double v_swirl_;
    double r_c_;
    double Gamma_;
};
