#include "core/gates/operational_spacetime.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The squared interval's terms are squares of lengths, and c^4 a fourth
// power: they leave the double range long before the quantities they compare
// do, so they are formed with the exponent kept apart (the plain bits wherever
// nothing overflows or underflows).

ScaledDouble squared(ScaledDouble x) { return x * x; }

// (x^2 + y^2) + z^2.
ScaledDouble squared_length(double x, double y, double z) {
    return (squared(x) + squared(y)) + squared(z);
}

// Squared interval of the event from the origin: c^2 t^2 - ((x^2 + y^2) + z^2).
ScaledDouble interval_from_origin(const Event4& event, double c) {
    return squared(c) * squared(event[0]) - squared_length(event[1], event[2], event[3]);
}

// a - b, also where the difference of two finite coordinates exceeds the
// largest double: then halved first (exact at that size) and doubled after.
ScaledDouble difference(double a, double b) {
    const double plain = a - b;
    if (std::isfinite(plain) || !std::isfinite(a) || !std::isfinite(b)) {
        return plain;
    }
    return ScaledDouble(a * 0.5 - b * 0.5) * 2.0;
}

}  // namespace

RadarInterval OperationalSpacetimeAPI::radar_interval(double emission_time, double reception_time, double c) {
    RadarInterval result;
    result.emission_time = emission_time;
    result.reception_time = reception_time;
    // An infinite c is refused like a NaN one: every distance would be
    // infinite, and causality could not be read from it.
    if (!std::isfinite(emission_time) || !std::isfinite(reception_time) || !(c > 0.0) || !std::isfinite(c)) {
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
    // Where the plain sum or difference of two finite times overflows, the
    // halves give the same bits as an unbounded exponent would.
    result.radar_time = (emission_time + reception_time) * 0.5;
    if (!std::isfinite(result.radar_time)) {
        result.radar_time = emission_time * 0.5 + reception_time * 0.5;
    }
    result.radar_distance = (reception_time - emission_time) * (c * 0.5);
    if (!std::isfinite(reception_time - emission_time)) {
        result.radar_distance = (reception_time * 0.5 - emission_time * 0.5) * c;
    }
    return result;
}

double OperationalSpacetimeAPI::minkowski_interval2(const Event4& a, const Event4& b, double c) {
    const ScaledDouble dt = difference(a[0], b[0]);
    const ScaledDouble dx = difference(a[1], b[1]);
    const ScaledDouble dy = difference(a[2], b[2]);
    const ScaledDouble dz = difference(a[3], b[3]);
    return (squared(c) * squared(dt) - (squared(dz) + (squared(dx) + squared(dy)))).value();
}

LorentzMapResult OperationalSpacetimeAPI::lorentz_boost(const Event4& event, const Vec3& velocity, double c) {
    LorentzMapResult result;
    // |v| of a velocity whose square leaves the double range is still |v|.
    const ScaledDouble speed_squared = squared_length(velocity[0], velocity[1], velocity[2]);
    const double speed = sqrt(speed_squared).value();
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
    if (speed_squared.mantissa() == 0.0) {
        result.transformed_event = event;
        result.gamma = 1.0;
        result.invariant_residual = 0.0;
        return result;
    }

    const double t = event[0];
    const Vec3 position = {event[1], event[2], event[3]};
    const double beta = speed / c;
    // Near c, or where a square leaves the range, from the exact c² − |v|².
    const double one_minus_beta_squared = refine_one_minus_squared_ratio(1.0 - beta * beta, velocity, c);
    if (!(one_minus_beta_squared > 0.0)) {
        // |v| rounded to just below c while |v| ≥ c: refused like c ≤ speed.
        result.transformed_event = {kNaN, kNaN, kNaN, kNaN};
        result.gamma = kNaN;
        result.invariant_residual = kNaN;
        return result;
    }
    const double gamma = 1.0 / std::sqrt(one_minus_beta_squared);
    const Vec3 direction = {velocity[0] / speed, velocity[1] / speed, velocity[2] / speed};
    const double parallel = v_dot(direction, position);

    // The new parallel component keeps its exponent: speed·t of a time and a
    // speed of 1e180 overflowed, and its product with a zero component of the
    // direction turned the untouched perpendicular coordinates NaN (the plain
    // bits wherever speed·t and the component are normal doubles).
    const ScaledDouble parallel_after = (ScaledDouble(parallel) - ScaledDouble(speed) * t) * gamma;
    result.transformed_event[0] = (t - (beta * parallel) / c) * gamma;
    for (int axis = 0; axis < 3; ++axis) {
        // The new parallel component plus the untouched perpendicular part.
        result.transformed_event[axis + 1] =
            (parallel_after * direction[axis] + (position[axis] - parallel * direction[axis])).value();
    }
    result.gamma = gamma;

    const ScaledDouble before = interval_from_origin(event, c);
    const ScaledDouble after = interval_from_origin(result.transformed_event, c);
    const ScaledDouble c2 = squared(c);
    const ScaledDouble c4 = c2 * c2;
    const ScaledDouble size = abs(before);
    // max(c^4, |before|) as std::max picks it: the first unless the second is larger.
    const ScaledDouble larger = (size - c4).mantissa() > 0.0 ? size : c4;
    result.invariant_residual = (abs(after - before) / (larger + 1e-300)).value();
    return result;
}

LorentzMapResult OperationalSpacetimeAPI::lorentz_boost_x(const Event4& event, double v, double c) {
    return lorentz_boost(event, Vec3{v, 0.0, 0.0}, c);
}

}  // namespace zuv
