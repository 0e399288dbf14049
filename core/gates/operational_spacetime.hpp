// Operational special-relativistic kinematics: radar (Einstein)
// synchronisation of a distant event, the squared Minkowski interval, and
// Lorentz boosts with a check that the boost preserves the interval. Events
// are (t, x, y, z); c is an argument, so natural units or SI alike. Nothing
// throws: unusable input gives NaN fields.
#pragma once

#include <array>

#include "core/common/vec3.hpp"

namespace zuv {

using Event4 = std::array<double, 4>;  // (t, x, y, z)

struct RadarInterval {
    double emission_time = 0.0;
    double reception_time = 0.0;
    double radar_time = 0.0;      // midpoint of emission and reception
    double radar_distance = 0.0;  // half the round trip times c
    bool causal = false;          // reception not before emission
};

struct LorentzMapResult {
    Event4 transformed_event = {0.0, 0.0, 0.0, 0.0};
    double gamma = 0.0;
    // |s_after - s_before| / (max(c^4, |s_before|) + 1e-300), s the squared
    // interval of the event from the origin.
    double invariant_residual = 0.0;
};

class OperationalSpacetimeAPI {
public:
    OperationalSpacetimeAPI() = delete;

    // NaN time and distance, not causal, for a non-finite time, c not > 0 or
    // a reception before the emission.
    static RadarInterval radar_interval(double emission_time, double reception_time, double c);

    // c^2 dt^2 - (dz^2 + (dx^2 + dy^2)), in that order; NaN propagates.
    static double minkowski_interval2(const Event4& a, const Event4& b, double c);

    // Boost into the frame moving with `velocity`. Speeds at or above c, a
    // non-finite velocity or c not > 0 give six NaN; a zero velocity returns
    // the event with gamma 1.
    static LorentzMapResult lorentz_boost(const Event4& event, const Vec3& velocity, double c);
    static LorentzMapResult lorentz_boost_x(const Event4& event, double v, double c);
};

}  // namespace zuv
