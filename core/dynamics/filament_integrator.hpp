// Classical fourth-order Runge–Kutta steps of a filament system and a CFL
// estimate of the step length. The velocity of every stage is the filament
// velocity solver's; the integrator keeps no state between calls.
#pragma once

#include "core/common/interrupt.hpp"
#include "core/dynamics/filament_velocity.hpp"

namespace zuv::filament {

struct IntegratorStepResult {
    // Every filament of the input, in order, all fields copied; only the
    // points of movable filaments (not ghost, dynamic) changed.
    FilamentSystemState state;
    // Largest maximum_speed of the four velocity evaluations.
    double maximum_stage_speed = 0.0;
};

class FilamentIntegrator {
public:
    FilamentIntegrator() = delete;

    // One RK4 step of length dt (not checked: 0 returns an unchanged copy, a
    // negative dt steps backwards). Every stage starts from `state`, and
    // non-movable filaments act from their unchanged positions throughout.
    // Movable points become P + (dt/6)·(((K1 + 2K2) + 2K3) + K4).
    static IntegratorStepResult rk4_step(const FilamentSystemState& state, double dt, const VelocityOptions& options,
                                         const InterruptPoll& poll = {});

    // max(cfl·h / max(1e-12, v), 1e-6), with v the system's maximum speed and
    // h the shortest closed edge of the movable filaments; 1e-6 when h is not
    // a finite positive length, the quotient is NaN, or a node speed is NaN
    // (a step that cannot be formed: a NaN point, a NaN option).
    static double estimate_cfl_dt(const FilamentSystemState& state, const VelocityOptions& options, double cfl,
                                  const InterruptPoll& poll = {});
};

}  // namespace zuv::filament
