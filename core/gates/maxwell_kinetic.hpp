// Whether a process can be activated at all: a non-zero coupling, a drive at
// or above the gap, and a time scale at or below the observable limit (the
// three gates); the inverse collision time is the product of three factors.
#pragma once

#include <string>

namespace zuv {

struct MaxwellKineticResult {
    bool coupling_nonzero = false;     // a NaN coupling counts as non-zero
    bool drive_above_gap = false;
    bool lifetime_observable = false;
    bool three_gate_ok = false;        // also requires the five inputs finite
    double tau_inv = 0.0;
    std::string message;
};

class MaxwellKineticAPI {
public:
    MaxwellKineticAPI() = delete;

    // All five finite, coupling != 0, drive >= gap and t_needed <= t_limit.
    static bool three_gate_condition(double coupling, double drive, double gap, double t_needed,
                                     double t_limit) noexcept;
    // x·y·z when all three are finite, else NaN.
    static double collision_rate_inv(double x, double y, double z) noexcept;
    static MaxwellKineticResult evaluate(double coupling, double drive, double gap, double t_needed, double t_limit,
                                         double x, double y, double z);
};

}  // namespace zuv
