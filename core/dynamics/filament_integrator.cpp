#include "core/dynamics/filament_integrator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zuv::filament {

namespace {

constexpr double kMinimumStep = 1e-6;
constexpr double kSpeedFloor = 1e-12;

using NodeVelocities = std::vector<std::vector<Vec3>>;

bool is_movable(const FilamentComponent& f) { return !f.ghost && f.dynamic; }

// A copy of `start` whose movable points are P + a·K.
FilamentSystemState displaced(const FilamentSystemState& start, double a, const NodeVelocities& k) {
    FilamentSystemState out = start;
    for (std::size_t i = 0; i < out.filaments.size(); ++i) {
        FilamentComponent& f = out.filaments[i];
        if (!is_movable(f)) {
            continue;
        }
        for (std::size_t p = 0; p < f.points.size(); ++p) {
            Vec3& point = f.points[p];
            const Vec3& v = k[i][p];
            point = {point[0] + a * v[0], point[1] + a * v[1], point[2] + a * v[2]};
        }
    }
    return out;
}

}  // namespace

IntegratorStepResult FilamentIntegrator::rk4_step(const FilamentSystemState& state, double dt,
                                                  const VelocityOptions& options, const InterruptPoll& poll) {
    const double half = 0.5 * dt;
    const VelocityFieldResult k1 = FilamentVelocitySolver::evaluate(state, options, poll);
    const VelocityFieldResult k2 = FilamentVelocitySolver::evaluate(displaced(state, half, k1.velocity), options, poll);
    const VelocityFieldResult k3 = FilamentVelocitySolver::evaluate(displaced(state, half, k2.velocity), options, poll);
    const VelocityFieldResult k4 = FilamentVelocitySolver::evaluate(displaced(state, dt, k3.velocity), options, poll);

    IntegratorStepResult result;
    result.state = state;
    const double sixth = dt / 6.0;
    for (std::size_t i = 0; i < result.state.filaments.size(); ++i) {
        FilamentComponent& f = result.state.filaments[i];
        if (!is_movable(f)) {
            continue;
        }
        for (std::size_t p = 0; p < f.points.size(); ++p) {
            Vec3& point = f.points[p];
            for (int c = 0; c < 3; ++c) {
                const double slope = ((k1.velocity[i][p][c] + 2.0 * k2.velocity[i][p][c]) + 2.0 * k3.velocity[i][p][c]) +
                                     k4.velocity[i][p][c];
                point[c] = point[c] + sixth * slope;
            }
        }
    }
    result.maximum_stage_speed =
        std::max({k4.maximum_speed, k3.maximum_speed, k2.maximum_speed, k1.maximum_speed});
    return result;
}

double FilamentIntegrator::estimate_cfl_dt(const FilamentSystemState& state, const VelocityOptions& options,
                                           double cfl, const InterruptPoll& poll) {
    const VelocityFieldResult field = FilamentVelocitySolver::evaluate(state, options, poll);
    // The largest speed passes over a NaN one, and the shortest edge over a
    // NaN length: a filament with one NaN point had its step set by the rest
    // (1.46e11 for a trefoil). A NaN speed leaves no step to form, which is
    // the case the minimum step stands for; a non-finite point of a filament
    // that moves makes the speed at it NaN (its local induction term), so
    // this also covers the NaN edges.
    for (const std::vector<Vec3>& velocities : field.velocity) {
        for (const Vec3& v : velocities) {
            if (std::isnan(v_dot(v, v))) {
                return kMinimumStep;
            }
        }
    }
    const double speed = field.maximum_speed;
    double shortest = std::numeric_limits<double>::infinity();
    for (const FilamentComponent& f : state.filaments) {
        if (!is_movable(f)) {
            continue;
        }
        const std::size_t n = f.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const double length = v_norm(v_sub(f.points[(i + 1) % n], f.points[i]));
            if (length < shortest) {
                shortest = length;
            }
        }
    }
    if (!(std::isfinite(shortest) && shortest > 0.0)) {
        return kMinimumStep;
    }
    const double step = cfl * shortest / std::max(kSpeedFloor, speed);
    // Written so that a NaN quotient also falls back to the minimum.
    return step > kMinimumStep ? step : kMinimumStep;
}

}  // namespace zuv::filament
