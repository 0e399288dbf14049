/*
 * Evaluates the three activation gates and the inverse collision rate. evaluate records each gate
 * on its own and then the combined test, which also demands finite inputs.
 */
#include "core/gates/maxwell_kinetic.hpp"

#include "core/common/scaled_double.hpp"
#include "core/gates/gate_predicates.hpp"

namespace zuv {

bool MaxwellKineticAPI::three_gate_condition(double coupling, double drive, double gap, double t_needed,
                                             double t_limit) noexcept {
    return gates::all_finite(coupling, drive, gap, t_needed, t_limit) && coupling != 0.0 && drive >= gap &&
           t_needed <= t_limit;
}

// With x = 1e200, y = 1e200 and z = 1e-300, the plain product overflows at x·y, while the scaled
// form gives 1e100.
double MaxwellKineticAPI::collision_rate_inv(double x, double y, double z) noexcept {
    // x y may leave the range while x y z does not.
    return gates::all_finite(x, y, z) ? (ScaledDouble(x) * y * z).value() : gates::kUndefined;
}

MaxwellKineticResult MaxwellKineticAPI::evaluate(double coupling, double drive, double gap, double t_needed,
                                                 double t_limit, double x, double y, double z) {
    MaxwellKineticResult result;
    result.coupling_nonzero = coupling != 0.0;
    result.drive_above_gap = drive >= gap;
    result.lifetime_observable = t_needed <= t_limit;
    // This can be false while all three gates above are true. With coupling = +infinity, drive 2,
    // gap 1, t_needed 1 and t_limit 2, each gate holds but the finiteness test fails.
    result.three_gate_ok = three_gate_condition(coupling, drive, gap, t_needed, t_limit);
    result.tau_inv = collision_rate_inv(x, y, z);
    result.message = result.three_gate_ok ? "three-gate activation ok" : "three-gate not satisfied";
    return result;
}

}  // namespace zuv
