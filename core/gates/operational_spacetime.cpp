#include "core/gates/operational_spacetime.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Squared interval of the event from the origin: c^2 t^2 - ((x^2 + y^2) + z^2).
double interval_from_origin(const Event4& event, double c) {
    const Vec3 position = {event[1], event[2], event[3]};
    return (c * c) * (event[0] * event[0]) - v_dot(position, position);
}

}  // namespace

RadarInterval OperationalSpacetimeAPI::radar_interval(double emission_time, double reception_time, double c) {
    RadarInterval result;
    result.emission_time = emission_time;
    result.reception_time = reception_time;
    if (!std::isfinite(emission_time) || !std::isfinite(reception_time) || !(c > 0.0)) {
        result.radar_time = kNaN;
        result.radar_distance = kNaN;
        return result;
    }
    result.causal = reception_time >= emission_time;
    if (!result.causal) {
        result.radar_time = kNaN;
        result.radar_distance = kNaN;
        return result;
    }
    result.radar_time = (emission_time + reception_time) * 0.5;
    result.radar_distance = (reception_time - emission_time) * (c * 0.5);
    return result;
}

double OperationalSpacetimeAPI::minkowski_interval2(const Event4& a, const Event4& b, double c) {
    const double dt = a[0] - b[0];
    const double dx = a[1] - b[1];
    const double dy = a[2] - b[2];
    const double dz = a[3] - b[3];
    return (c * c) * (dt * dt) - (dz * dz + (dx * dx + dy * dy));
}

LorentzMapResult OperationalSpacetimeAPI::lorentz_boost(const Event4& event, const Vec3& velocity, double c) {
    LorentzMapResult result;
    const double speed_squared = v_dot(velocity, velocity);
    const double speed = std::sqrt(speed_squared);
    const bool finite_velocity = std::isfinite(velocity[0]) && std::isfinite(velocity[1]) &&
                                 std::isfinite(velocity[2]) && std::isfinite(speed);
    // `c > speed` is false for NaN as well, so a superluminal or luminal boost
    // and every unusable argument end here.
    if (!(c > 0.0) || !finite_velocity || !(c > speed)) {
        result.transformed_event = {kNaN, kNaN, kNaN, kNaN};
        result.gamma = kNaN;
        result.invariant_residual = kNaN;
        return result;
    }
    if (speed_squared == 0.0) {
        result.transformed_event = event;
        result.gamma = 1.0;
        result.invariant_residual = 0.0;
        return result;
    }

    const double t = event[0];
    const Vec3 position = {event[1], event[2], event[3]};
    const double beta = speed / c;
    const double gamma = 1.0 / std::sqrt(1.0 - beta * beta);
    const Vec3 direction = {velocity[0] / speed, velocity[1] / speed, velocity[2] / speed};
    const double parallel = v_dot(direction, position);

    const double parallel_after = (parallel - speed * t) * gamma;
    result.transformed_event[0] = (t - (beta * parallel) / c) * gamma;
    for (int axis = 0; axis < 3; ++axis) {
        // The new parallel component plus the untouched perpendicular part.
        result.transformed_event[axis + 1] =
            parallel_after * direction[axis] + (position[axis] - parallel * direction[axis]);
    }
    result.gamma = gamma;

    const double before = interval_from_origin(event, c);
    const double after = interval_from_origin(result.transformed_event, c);
    const double c2 = c * c;
    result.invariant_residual = std::fabs(after - before) / (std::max(c2 * c2, std::fabs(before)) + 1e-300);
    return result;
}

LorentzMapResult OperationalSpacetimeAPI::lorentz_boost_x(const Event4& event, double v, double c) {
    return lorentz_boost(event, Vec3{v, 0.0, 0.0}, c);
}

}  // namespace zuv
